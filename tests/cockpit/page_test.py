#!/usr/bin/python3
"""The Cockpit page in a real headless Chromium, as an operator uses it.

    page_test.py URL FILE MEMBER OTHER PASSWORD AXE_JS SCREENSHOT_DIR HINT_CASES ADMIN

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
  - a value saved with spaces around it raises no notice; a pasted line
    break is refused, naming the field; the status line says "Saved
    HH:MM:SS" or "Nothing to save", is cleared by an edit, and an unsaved
    edit is marked; a reload with unsaved edits asks first;
  - with polkitd stopped, a Save shows the busy state (buttons disabled, a
    spinner on Save, what it waits for), then the error naming polkit;
  - the service killed while the page is open, another program's change is
    noticed all the same;
  - a user outside velora-config is told what would allow editing, and
    nothing is shown as set or can be edited, the file unchanged;
  - an administrator (in sudo, not a member) with administrative access
    reads and saves; once access is turned off the page says what would
    allow editing;
  - zh_CN shows Chinese, the menu entry too; the shell's dark style darkens
    the page;
  - axe-core reports no violation in any of these states.
Prints one line per check; exits 1 at the first that fails.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from page_checks import FRAME, browser, enter_page, fail, log_in, ok, read_bytes

URL, FILE, MEMBER, OTHER, PASSWORD, AXE_JS, SHOTS, HINT_CASES, ADMIN = sys.argv[1:10]


def file_bytes():
    return read_bytes(FILE)


def process_of(program):
    """The PID of PROGRAM (the file name of its executable) in this PID
    namespace, which holds only this test's bus, services and browser."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == program:
                return int(pid)
        except OSError:
            continue
    return None


def open_page(driver, user, superuser="none", before_page=None):
    wait, menu = log_in(driver, URL, user, PASSWORD, superuser)
    label = menu.text
    if before_page:
        before_page()
    enter_page(driver, URL, wait)
    wait.until(lambda d: d.execute_script("return document.getElementById('tab-101') !== null"))
    if not before_page:
        wait.until(lambda d: not by_id(d, "loading").is_displayed())
    return wait, label


def shot(driver, name):
    driver.switch_to.default_content()
    driver.save_screenshot(f"{SHOTS}/{name}.png")
    driver.switch_to.frame(FRAME)


def save_button(driver, tab):
    return driver.find_element(By.XPATH, f"//div[@id='panel-{tab}']//button[normalize-space()='Save']")


SAVED = re.compile(r"^Saved \d\d:\d\d:\d\d$")


def by_id(driver, element_id):
    return driver.find_element(By.ID, element_id)


def enabled_controls(driver):
    """The page's controls that can be used."""
    return driver.execute_script(
        "return [...document.querySelectorAll('#panels input, #panels select, #panels button')]"
        ".filter(e => !e.disabled).map(e => e.id || e.textContent)")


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

        axe(driver, "member, English")
        shot(driver, "cockpit-general")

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
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#preview pre") or by_id(d, "messages").text)
        if by_id(driver, "messages").text:
            fail("Show changes failed: " + by_id(driver, "messages").text)
        diff = by_id(driver, "preview").text
        if "+port=8081" not in diff or "+nic0_ip_address=192.168.10.51" not in diff or "-port=8080" not in diff:
            fail(f"Show changes shows {diff!r}")
        if file_bytes() != before:
            fail("Show changes wrote the file")
        ok("a mistyped port shows its hint; Show changes shows the diff and writes nothing")
        if not by_id(driver, "unsaved").is_displayed():
            fail("unsaved edits are not marked")
        shot(driver, "cockpit-ethernet_1")

        # The bus's own record of the calls: a Save lets polkit ask the
        # user (ALLOW_INTERACTIVE_AUTHORIZATION, flag 4). (Cockpit 287's
        # bridge was seen to set it on the reads too.)
        monitor = subprocess.Popen(["busctl", "--system", "monitor", "--match=type='method_call',interface='invalid.velora.Properties1'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        time.sleep(1)
        save_button(driver, 103).click()
        wait.until(lambda d: SAVED.match(by_id(d, "status").text) or by_id(d, "messages").text)
        if by_id(driver, "messages").text:
            fail("the member's Save failed: " + by_id(driver, "messages").text)
        time.sleep(1)
        monitor.terminate()
        flags = {}
        for header, member in re.findall(r"Flags=(\d+).*?Member=(\w+)", monitor.communicate()[0], re.S):
            flags.setdefault(member, set()).add(int(header) & 4)
        if flags.get("SaveSettings") != {4}:
            fail(f"the calls' interactive-authorization flags are {flags}: the Save's is not 4")
        ok(f"the Save's call allows polkit to ask the user (the flag's bit by method: {flags})")
        if by_id(driver, "unsaved").is_displayed():
            fail("the unsaved mark stays after the save")
        # The file's own line ends stay (the sample's are CRLF).
        expected = before.replace(b"\nport=8080\r\n", b"\nport=8081\r\n").replace(
            b"\nnic0_ip_address=192.168.10.50\r\n", b"\nnic0_ip_address=192.168.10.51\r\n")
        if expected.count(b"=8081\r\n") != 1 or expected.count(b"=192.168.10.51\r\n") != 1:
            fail("the sample does not hold the port and the address as this test expects")
        if file_bytes() != expected:
            fail("the save changed more or less than the port and the address:\n" + file_bytes().decode("latin-1"))
        ok("Save changed the file in the port's and the address's bytes only; the status line says "
           + by_id(driver, "status").text)
        time.sleep(1)
        if by_id(driver, "notice-region").text:
            fail("the page's own save raised the notice")
        save_button(driver, 103).click()
        wait_text(wait, driver, "status", "Nothing to save")
        set_field(driver, "f-103-1003", "192.168.10.5")
        if by_id(driver, "status").text:
            fail("an edit does not clear the status line")
        set_field(driver, "f-103-1003", "192.168.10.51")
        ok("Save with nothing changed says Nothing to save; the next edit clears the line")

        # Spaces around a value are saved as typed; the service reads them
        # back trimmed, which is no other program's change.
        by_id(driver, "tab-101").click()
        set_field(driver, "f-101-1005", " spaced series ")
        save_button(driver, 101).click()
        wait.until(lambda d: SAVED.match(by_id(d, "status").text) or by_id(d, "messages").text)
        if b"\nuuid= spaced series \r\n" not in file_bytes():
            fail("the series was not saved with its spaces")
        time.sleep(2)
        if by_id(driver, "notice-region").text:
            fail("a value saved with spaces raised the notice")
        ok("a value saved with spaces around it raises no notice")

        # A pasted line break is refused, not turned into a space.
        before = file_bytes()
        field = by_id(driver, "f-101-1005")
        driver.execute_script(
            "const data = new DataTransfer(); data.setData('text/plain', 'two\\nlines');"
            "const event = new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true});"
            "arguments[0].dispatchEvent(event); return event.defaultPrevented;", field)
        wait_text(wait, driver, "messages", "Series on the General tab holds one line")
        if field.get_attribute("value") != " spaced series ":
            fail("the refused paste changed the field")
        if file_bytes() != before:
            fail("the refused paste changed the file")
        # The same through the browser's own clipboard: copied from a
        # text area of two lines, pasted with Ctrl+V.
        driver.execute_script("document.getElementById('messages').replaceChildren()")
        source = driver.execute_script(
            "const t = document.createElement('textarea'); t.id = 'clipboard-source'; t.value = 'two\\nlines';"
            "document.body.append(t); return t;")
        source.click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("a").send_keys("c").key_up(Keys.CONTROL).perform()
        driver.execute_script("arguments[0].remove()", source)
        field.click()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        wait_text(wait, driver, "messages", "Series on the General tab holds one line")
        if field.get_attribute("value") != " spaced series ":
            fail("the refused Ctrl+V changed the field to " + repr(field.get_attribute("value")))
        if file_bytes() != before:
            fail("the refused paste changed the file")
        ok("a pasted line break is refused naming the field, as an event and through the clipboard: "
           + by_id(driver, "messages").text.replace("\n", " "))
        axe(driver, "member, a refused paste")

        # What the service would refuse, refused before it is sent, naming
        # the field (its table: section and key without the slash, plus the
        # value, at most the page data's limit, alone and together).
        limit = driver.execute_script("return VeloraPageData.limits.Request")
        cases = [
            ("a field at the limit", [("server/uuid", "x" * (limit - 10))], None),
            ("a field one byte over", [("server/uuid", "x" * (limit - 9))],
             "Series on the General tab is longer than one save may carry"),
            ("two fields over together", [("server/uuid", "x" * 40000), ("network/nic0_dns", "y" * 30000)],
             "from DNS server on the Ethernet_1 tab on"),
            ("a line feed", [("start_up/program0", "a\nb")], "on the Others tab holds a line break"),
            ("a zero byte", [("server/port", "80\u000080")], "Port on the General tab holds a line break"),
        ]
        for name, settings, says in cases:
            got = driver.execute_script("return VeloraChecks.refusal(arguments[0])", settings)
            if (got is None) != (says is None) or (says is not None and says not in got):
                fail(f"{name}: the check before a save says {got!r}, not {says!r}")
        before = file_bytes()
        driver.execute_script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input', {bubbles: true}))",
                              by_id(driver, "f-101-1003"), "h" * (limit + 1))
        save_button(driver, 101).click()
        wait_text(wait, driver, "messages", "IP / domain_name on the General tab is longer than one save may carry (65536 bytes)")
        if file_bytes() != before:
            fail("a field over the limit reached the file")
        set_field(driver, "f-101-1003", "192.168.10.20")
        ok(f"over the service's limit of {limit} bytes the Save names the field and its tab, before sending "
           "(the check's cases, and one Save)")

        # polkitd stopped: the Save waits, says what for, then names polkit.
        polkitd = running_polkitd()
        os.kill(polkitd, signal.SIGSTOP)
        try:
            set_field(driver, "f-101-1005", "while polkit sleeps")
            save_button(driver, 101).click()
            wait.until(lambda d: "pf-m-in-progress" in save_button(d, 101).get_attribute("class"))
            if save_button(driver, 101).is_enabled() or not by_id(driver, "sheet").get_attribute("aria-busy") == "true":
                fail("the busy state leaves Save enabled")
            wait_text(wait, driver, "status", "polkit decides whether you may save")
            shot(driver, "cockpit-busy")
            axe(driver, "member, busy")
        finally:
            os.kill(polkitd, signal.SIGKILL)
        wait_text(wait, driver, "messages", "polkit did not answer the velora-properties service")
        if not save_button(driver, 101).is_enabled():
            fail("Save stays disabled after the failed save")
        ok("with polkitd stopped the Save shows the busy state and what it waits for, then: "
           + by_id(driver, "messages").text.replace("\n", " "))
        shot(driver, "cockpit-polkit-stopped")
        set_field(driver, "f-101-1005", "spaced series")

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

        # The service killed: the page calls Watch() again, which starts a
        # new one, and another program's change is still noticed.
        service = process_of("velora-propertiesd")
        if service is None:
            fail("no velora-propertiesd runs")
        os.kill(service, signal.SIGKILL)
        wait.until(lambda d: process_of("velora-propertiesd") not in (None, service))
        time.sleep(1)
        subprocess.run(["velora-options", "--file", FILE, "set", "log_level/level=2"], check=True, capture_output=True)
        wait_text(wait, driver, "notice-region", "options.ini was changed by another program.")
        ok("the service killed while the page is open: the page holds the new one, another program's change is noticed")

        # Leaving the page with unsaved edits asks first: the page cancels
        # beforeunload, which makes the browser ask (under WebDriver the
        # browser answers its own question, so the page's part is what is
        # checked here).
        leave = "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented;"
        if not driver.execute_script(leave):
            fail("leaving with unsaved edits is not stopped to ask")
        driver.find_element(By.XPATH, "//div[@id='panel-101']//button[normalize-space()='Cancel']").click()
        if driver.execute_script(leave):
            fail("leaving without unsaved edits is stopped all the same")
        ok("leaving with unsaved edits is stopped for the browser's question; once they are undone, it is not")

        # The shell's dark style, as the shell sets it.
        driver.switch_to.default_content()
        driver.execute_script("window.localStorage.setItem('shell:style', 'dark');"
                              "window.dispatchEvent(new StorageEvent('storage', {key: 'shell:style'}))")
        driver.switch_to.frame(FRAME)
        wait.until(lambda d: d.execute_script("return document.documentElement.classList.contains('pf-theme-dark')"))
        background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
        if background in ("rgb(255, 255, 255)", "rgba(0, 0, 0, 0)"):
            fail(f"the dark style leaves the page's background {background}")
        shot(driver, "cockpit-dark")
        axe(driver, "member, dark")
        driver.switch_to.default_content()
        driver.execute_script("window.localStorage.setItem('shell:style', 'light')")
        driver.switch_to.frame(FRAME)
        wait.until(lambda d: not d.execute_script("return document.documentElement.classList.contains('pf-theme-dark')"))
        ok(f"the shell's dark style darkens the page (background {background}), light takes it back")

        # No polkit at all, then no service at all: the bus can start
        # neither (its activation file hidden in this test's own mount
        # namespace), and the one that ran is gone.
        for program, activation, says in (
                ("polkitd", "org.freedesktop.PolicyKit1.service", "polkit, which decides who may save, is not running"),
                ("velora-propertiesd", "invalid.velora.Properties1.service",
                 "the velora-properties service is not installed or does not start")):
            hidden = "/usr/share/dbus-1/system-services/" + activation
            if program == "polkitd":
                running_polkitd()
            subprocess.run(["mount", "--bind", "/dev/null", hidden], check=True)
            try:
                reload_bus()
                pid = process_of(program)
                if pid is not None:
                    os.kill(pid, signal.SIGKILL)
                    wait.until(lambda d: process_of(program) != pid)
                set_field(driver, "f-101-1005", "no " + program)
                save_button(driver, 101).click()
                wait_text(wait, driver, "messages", says)
                ok(f"with no {program} to start, the Save says: " + by_id(driver, "messages").text.replace("\n", " "))
            finally:
                subprocess.run(["umount", hidden], check=True)
                reload_bus()
        shot(driver, "cockpit-no-service")
    finally:
        driver.quit()


def other_session():
    driver = browser("en-US")
    try:
        wait, _ = open_page(driver, OTHER)
        refused(wait, driver, "the user outside velora-config")
        axe(driver, "outsider")
        shot(driver, "cockpit-outsider")
    finally:
        driver.quit()


def refused(wait, driver, who):
    """The refused state: told what would allow editing, nothing shown as
    set, nothing to edit or press."""
    wait_text(wait, driver, "messages", "administrative access or membership of the velora-config group would allow it")
    shown = driver.execute_script(
        "return [...document.querySelectorAll('#panels input, #panels select, #panels button')].map("
        "e => ({id: e.id || e.textContent, disabled: e.disabled, set: e.checked || e.value !== '' && e.type !== 'radio' && e.type !== 'checkbox'}))")
        # (a radio's and a check box's value is their name, not what they show)
    wrong = [e for e in shown if not e["disabled"] or e["set"]]
    if wrong:
        fail(f"{who}: controls left enabled or shown as set: {wrong}")
    ok(f"{who} is told so ({by_id(driver, 'messages').text.replace(chr(10), ' ')}); every control empty and disabled")


def admin_session():
    driver = browser("en-US")
    try:
        wait, _ = open_page(driver, ADMIN, superuser="any")
        wait.until(lambda d: by_id(d, "f-101-1004").get_attribute("value") == "8081")
        set_field(driver, "f-101-1004", "8090")
        save_button(driver, 101).click()
        wait.until(lambda d: SAVED.match(by_id(d, "status").text) or by_id(d, "messages").text)
        if by_id(driver, "messages").text:
            fail("the administrator's Save failed: " + by_id(driver, "messages").text)
        if b"\nport=8090\r\n" not in file_bytes():
            fail("the administrator's Save did not reach the file")
        ok("an administrator with administrative access reads and saves")
        axe(driver, "administrator with access")
        shot(driver, "cockpit-admin-access")
        # Access turned off, as the shell's own button does.
        driver.execute_script("cockpit.dbus(null, {bus: 'internal'}).call('/superuser', 'cockpit.Superuser', 'Stop', [])")
        refused(wait, driver, "the administrator without administrative access")
        axe(driver, "administrator without access")
        shot(driver, "cockpit-admin-limited")
    finally:
        driver.quit()


def reload_bus():
    subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.ReloadConfig"], check=True, capture_output=True)


def running_polkitd():
    """polkitd's PID, started by the bus if it does not run."""
    subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.PolicyKit1",
                    "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Peer.Ping"],
                   check=True, capture_output=True)
    pid = process_of("polkitd")
    if pid is None:
        fail("no polkitd runs")
    return pid


def no_service_session():
    """The page opened while no service can start: it says so and offers
    nothing to edit; once the service can start, it fills itself."""
    hidden = "/usr/share/dbus-1/system-services/invalid.velora.Properties1.service"
    driver = browser("en-US")
    subprocess.run(["mount", "--bind", "/dev/null", hidden], check=True)
    restored = False
    try:
        reload_bus()
        pid = process_of("velora-propertiesd")
        if pid is not None:
            os.kill(pid, signal.SIGKILL)
        wait, _ = open_page(driver, MEMBER)
        wait_text(wait, driver, "messages", "options.ini cannot be read: the velora-properties service is not installed or does not start.")
        enabled = enabled_controls(driver)
        if enabled:
            fail(f"with no service these can be used: {enabled}")
        axe(driver, "no service at the start")
        shot(driver, "cockpit-no-service-at-start")
        subprocess.run(["umount", hidden], check=True)
        restored = True
        reload_bus()
        WebDriverWait(driver, 60).until(lambda d: by_id(d, "f-101-1004").get_attribute("value") != "")
        if by_id(driver, "messages").text:
            fail("the page filled itself but still says " + by_id(driver, "messages").text)
        ok("opened with no service to start, the page says so with every control disabled; "
           "once the service can start, the page fills itself")
    finally:
        if not restored:
            subprocess.run(["umount", hidden], check=True)
            reload_bus()
        driver.quit()


def chinese_session():
    driver = browser("zh-CN")
    polkitd = running_polkitd()
    try:
        # The first read waits for polkit: the page shows that it loads, and
        # nothing can be edited meanwhile.
        wait, menu = open_page(driver, MEMBER, before_page=lambda: os.kill(polkitd, signal.SIGSTOP))
        wait.until(lambda d: by_id(d, "loading").is_displayed())
        enabled = enabled_controls(driver)
        if enabled:
            fail(f"while loading these can be used: {enabled}")
        axe(driver, "zh_CN, loading")
        shot(driver, "zh_CN-cockpit-loading")
        os.kill(polkitd, signal.SIGCONT)
        wait.until(lambda d: not by_id(d, "loading").is_displayed())
        ok("until the first read the page says it loads (" + by_id(driver, "loading").get_attribute("textContent")
           + ") with every control disabled")
        if menu.strip() != "Velora 属性":
            fail(f"the menu entry in zh_CN is {menu!r}")
        wait.until(lambda d: by_id(d, "f-101-1004").get_attribute("value") != "")
        shown = {
            "title": by_id(driver, "title").text,
            "tab": by_id(driver, "tab-101").text,
            "label": driver.find_element(By.CSS_SELECTOR, "label[for='f-101-1004']").text,
            "button": driver.find_element(By.XPATH, "//div[@id='panel-101']//div[@class='buttons']/button[1]").text,
        }
        if shown != {"title": "Velora 属性", "tab": "常规", "label": "端口：", "button": "保存"}:
            fail(f"zh_CN shows {shown}")
        ok(f"zh_CN shows Chinese: the menu {menu.strip()}, the title, the tab {shown['tab']}, "
           f"the port's label {shown['label']}, the button {shown['button']}")
        axe(driver, "zh_CN")
        shot(driver, "zh_CN-cockpit-general")
    finally:
        driver.quit()


member_session()
other_session()
no_service_session()
admin_session()
chinese_session()
print("page_test: every check passed", flush=True)
