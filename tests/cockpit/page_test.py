#!/usr/bin/python3
"""The Cockpit page in a real headless Chromium, as an operator uses it.

    page_test.py URL FILE MEMBER OTHER PASSWORD AXE_JS SCREENSHOT_DIR HINT_CASES

Logs in to cockpit-ws at URL, opens the page and checks, on the settings
file FILE that the service edits:
  - the fields show the file (a value that is not UTF-8 one byte a character),
    the token hidden until shown on purpose;
  - the page's hints are the editor's, case for case (HINT_CASES, printed by
    field_hint_cases); Tab visits the fields and buttons in the sheet's order;
  - a change of the port and one network field, saved, changes the file in
    those bytes only; "Show changes" shows the diff and writes nothing;
  - another program's change shows the notice; Reload takes it; Dismiss
    keeps the fields; the page's Watch() keeps the service past its idle exit;
  - a user outside velora-config is told so, and the Save is refused with
    the service's words, the file unchanged;
  - zh_CN shows Chinese, the menu entry too;
  - axe-core reports no violation, in both languages.
Prints one line per check; exits 1 at the first that fails.
"""

import hashlib
import json
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

URL, FILE, MEMBER, OTHER, PASSWORD, AXE_JS, SHOTS, HINT_CASES = sys.argv[1:9]
PAGE = "velora-properties"


def fail(message):
    print("page_test: FAILED: " + message, flush=True)
    sys.exit(1)


def ok(message):
    print("ok: " + message, flush=True)


def file_bytes():
    with open(FILE, "rb") as f:
        return f.read()


def browser(language):
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1100,900"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def open_page(driver, user):
    wait = WebDriverWait(driver, 30)
    driver.get(URL + "/")
    wait.until(EC.visibility_of_element_located((By.ID, "login-user-input"))).send_keys(user)
    driver.find_element(By.ID, "login-password-input").send_keys(PASSWORD)
    driver.find_element(By.ID, "login-button").click()
    menu = wait.until(EC.presence_of_element_located((By.CSS_SELECTOR, f"a[href='/{PAGE}']")))
    label = menu.text
    driver.get(URL + "/" + PAGE)
    wait.until(EC.frame_to_be_available_and_switch_to_it(f"cockpit1:localhost/{PAGE}"))
    wait.until(lambda d: d.execute_script("return document.getElementById('tab-101') !== null"))
    return wait, label


def by_id(driver, element_id):
    return driver.find_element(By.ID, element_id)


def axe(driver, what):
    with open(AXE_JS, encoding="utf-8") as f:
        driver.execute_script(f.read())
    violations = []
    # Every tab shown in turn: axe checks only what is rendered.
    for tab in driver.find_elements(By.CSS_SELECTOR, "[role=tab]"):
        tab.click()
        result = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then(r => done(JSON.stringify(r.violations.map("
            "v => ({id: v.id, nodes: v.nodes.map(n => n.target.join(' '))}))))).catch(e => done(JSON.stringify([{id: 'axe failed: ' + e}])));")
        violations += [dict(v, tab=tab.text) for v in json.loads(result)]
    by_id(driver, "tab-101").click()
    if violations:
        fail(f"axe-core ({what}): {violations}")
    ok(f"axe-core reports no violation on any tab ({what})")


def keyboard_order(driver, first, expected):
    """Tab from FIRST: each focused control's id, or a button's text."""
    by_id(driver, first).click()
    seen = []
    for _ in expected:
        active = driver.switch_to.active_element
        seen.append(active.get_attribute("id") or active.text)
        ActionChains(driver).send_keys(Keys.TAB).perform()
    if seen != expected:
        fail(f"Tab visits {seen}, not {expected}")


def wait_text(wait, driver, element_id, text):
    try:
        wait.until(lambda d: text in by_id(d, element_id).text)
    except Exception:
        fail(f"#{element_id} does not say {text!r}; it says {by_id(driver, element_id).text!r}")


def set_field(driver, element_id, value):
    field = by_id(driver, element_id)
    field.clear()
    field.send_keys(value)


def member_session():
    driver = browser("en-US")
    try:
        wait, label = open_page(driver, MEMBER)
        if label.strip() != "Velora Properties":
            fail(f"the menu entry is {label!r}")
        wait.until(lambda d: by_id(d, "f-101-1004").get_attribute("value") == "8080")
        ok("the member's page shows the file (port 8080); the menu says Velora Properties")
        program1 = by_id(driver, "f-105-1004").get_attribute("value")
        if program1 != "\u00e9t\u00e9":
            fail(f"a value that is not UTF-8 shows as {program1!r}, not one character per byte")
        token = by_id(driver, "f-101-1006")
        if token.get_attribute("type") != "password":
            fail("the token is shown before it was asked for")
        show = driver.find_element(By.CSS_SELECTOR, "[aria-controls='f-101-1006']")
        show.click()
        if token.get_attribute("type") != "text" or token.get_attribute("value") != "a81f0c2e9d" \
                or show.get_attribute("aria-pressed") != "true":
            fail("Show token does not show it")
        show.click()
        if token.get_attribute("type") != "password":
            fail("Hide token does not hide it")
        ok("bytes that are not UTF-8 show one character per byte; the token is hidden until shown")

        with open(HINT_CASES, encoding="utf-8") as f:
            cases = json.load(f)
        page = driver.execute_script("return arguments[0].map(c => window.VeloraHints.fieldHint(c.kind, c.text))", cases)
        differ = [(c["name"], c["hint"], p) for c, p in zip(cases, page) if c["hint"] != p]
        if differ:
            fail(f"the page's hints differ from the editor's: {differ}")
        ok(f"the page's hints are the editor's in all {len(cases)} cases")

        keyboard_order(driver, "f-101-1003", ["f-101-1003", "f-101-1004", "f-101-1005", "f-101-1006",
                                              "Show token", "Save", "Cancel", "Show changes"])
        by_id(driver, "tab-103").click()
        keyboard_order(driver, "f-103-1001", ["f-103-1001", "f-103-1002", "f-103-1003", "f-103-1004",
                                              "f-103-1005", "f-103-1006", "Save", "Cancel", "Show changes"])
        by_id(driver, "tab-101").click()
        ok("Tab visits General's and Ethernet_1's fields and buttons in the sheet's order")

        axe(driver, "English")
        driver.switch_to.default_content()
        driver.save_screenshot(f"{SHOTS}/cockpit-general.png")
        driver.switch_to.frame(f"cockpit1:localhost/{PAGE}")

        before = file_bytes()
        set_field(driver, "f-101-1004", "80x")
        hint = by_id(driver, "f-101-1004-hint")
        if not hint.is_displayed() or "1 to 65535" not in hint.text:
            fail("a mistyped port shows no hint")
        set_field(driver, "f-101-1004", "8081")
        if hint.is_displayed():
            fail("the hint stays for a good port")
        by_id(driver, "tab-103").click()
        set_field(driver, "f-103-1003", "192.168.10.51")
        driver.find_element(By.XPATH, "//div[@id='panel-103']//button[text()='Show changes']").click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#preview pre") or by_id(d, "error-region").text)
        if by_id(driver, "error-region").text:
            fail("Show changes failed: " + by_id(driver, "error-region").text)
        diff = by_id(driver, "preview").text
        if "+port=8081" not in diff or "+nic0_ip_address=192.168.10.51" not in diff or "-port=8080" not in diff:
            fail(f"Show changes shows {diff!r}")
        if file_bytes() != before:
            fail("Show changes wrote the file")
        ok("a mistyped port shows its hint; Show changes shows the diff and writes nothing")
        driver.switch_to.default_content()
        driver.save_screenshot(f"{SHOTS}/cockpit-ethernet_1.png")
        driver.switch_to.frame(f"cockpit1:localhost/{PAGE}")

        driver.find_element(By.XPATH, "//div[@id='panel-103']//button[text()='Save']").click()
        wait.until(lambda d: by_id(d, "status").text or by_id(d, "error-region").text)
        if by_id(driver, "error-region").text:
            fail("the member's Save failed: " + by_id(driver, "error-region").text)
        wait_text(wait, driver, "status", "Saved.")
        # The file's own line ends stay (the sample's are CRLF).
        expected = before.replace(b"\nport=8080\r\n", b"\nport=8081\r\n").replace(
            b"\nnic0_ip_address=192.168.10.50\r\n", b"\nnic0_ip_address=192.168.10.51\r\n")
        if expected.count(b"=8081\r\n") != 1 or expected.count(b"=192.168.10.51\r\n") != 1:
            fail("the sample does not hold the port and the address as this test expects")
        if file_bytes() != expected:
            fail("the save changed more or less than the port and the address:\n" + file_bytes().decode("latin-1"))
        ok("Save changed the file in the port's and the address's bytes only")
        time.sleep(1)
        if by_id(driver, "notice-region").text:
            fail("the page's own save raised the notice")

        # Another program changes the file: the notice, then Reload.
        by_id(driver, "tab-101").click()
        set_field(driver, "f-101-1005", "operator-typed")
        subprocess.run(["velora-options", "--file", FILE, "set", "log_level/level=4", "server/uuid=other-uuid"],
                       check=True, capture_output=True)
        wait_text(wait, driver, "notice-region", "options.ini was changed by another program.")
        region = by_id(driver, "notice-region")
        if region.get_attribute("role") != "status" or region.get_attribute("aria-live") != "polite":
            fail("the notice is not in a live region")
        ok("another program's change shows the notice in a live region")
        region.find_element(By.XPATH, ".//button[text()='Reload']").click()
        wait.until(lambda d: not by_id(d, "notice-region").text)
        if by_id(driver, "f-105-1015").get_attribute("value") != "4":
            fail("Reload did not take the other program's level")
        if by_id(driver, "f-101-1005").get_attribute("value") != "operator-typed":
            fail("Reload threw away the operator's edit")
        if driver.switch_to.active_element.get_attribute("id") != "f-101-1005":
            fail("after Reload the keyboard is not back on the field it was on")
        ok("Reload takes the other program's values and keeps the operator's edit; the keyboard is back on the field")

        # Longer than the service's idle exit: only the page's Watch() hold
        # keeps it there to send the next Changed().
        time.sleep(35)
        subprocess.run(["velora-options", "--file", FILE, "set", "log_level/level=1"], check=True, capture_output=True)
        wait_text(wait, driver, "notice-region", "options.ini was changed by another program.")
        by_id(driver, "notice-region").find_element(By.XPATH, ".//button[text()='Dismiss']").click()
        wait.until(lambda d: not by_id(d, "notice-region").text)
        if by_id(driver, "f-105-1015").get_attribute("value") != "4":
            fail("Dismiss changed the fields")
        if driver.switch_to.active_element.get_attribute("id") != "f-101-1005":
            fail("after Dismiss the keyboard is not back on the field it was on")
        ok("35 s after the last call the service still tells the page of a change (the page holds Watch()); "
           "Dismiss keeps the fields as shown")
    finally:
        driver.quit()


def other_session():
    driver = browser("en-US")
    try:
        wait, _ = open_page(driver, OTHER)
        wait_text(wait, driver, "status", "Members of velora-config may edit it.")
        before = file_bytes()
        set_field(driver, "f-101-1004", "9999")
        driver.find_element(By.XPATH, "//div[@id='panel-101']//button[text()='Save']").click()
        wait_text(wait, driver, "error-region", "Not authorized")
        wait_text(wait, driver, "error-region", "Save ERROR")
        if file_bytes() != before:
            fail("the outside user's Save changed the file")
        ok("the user outside velora-config is told so; the Save is refused (" +
           by_id(driver, "error-region").text.replace("\n", " ") + "), the file unchanged")
    finally:
        driver.quit()


def chinese_session():
    driver = browser("zh-CN")
    try:
        wait, menu = open_page(driver, MEMBER)
        if menu.strip() != "Velora 属性":
            fail(f"the menu entry in zh_CN is {menu!r}")
        wait.until(lambda d: by_id(d, "f-101-1004").get_attribute("value") != "")
        shown = {
            "title": by_id(driver, "title").text,
            "tab": by_id(driver, "tab-101").text,
            "label": driver.find_element(By.CSS_SELECTOR, "label[for='f-101-1004']").text,
            "button": driver.find_element(By.XPATH, "//div[@id='panel-101']/div[@class='buttons']/button[1]").text,
        }
        if shown != {"title": "Velora 属性", "tab": "常规", "label": "端口：", "button": "保存"}:
            fail(f"zh_CN shows {shown}")
        ok(f"zh_CN shows Chinese: the menu {menu.strip()}, the title, the tab {shown['tab']}, "
           f"the port's label {shown['label']}, the button {shown['button']}")
        axe(driver, "zh_CN")
        driver.switch_to.default_content()
        driver.save_screenshot(f"{SHOTS}/zh_CN-cockpit-general.png")
    finally:
        driver.quit()


member_session()
other_session()
chinese_session()
print("page_test: every check passed", flush=True)
