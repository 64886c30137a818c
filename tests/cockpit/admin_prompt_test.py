#!/usr/bin/python3
"""An administrator on a booted system (logind, polkitd, Cockpit's own
polkit agent in her session) who is not in velora-config and logs in
without administrative access.

    admin_prompt_test.py URL ADMIN PASSWORD FILE SCREENSHOT_DIR

FILE is the settings file as this test can read it. Checks:
  - the page's first read is refused (the policy asks an administrator to
    authenticate, which her session's agent does not do): the page says
    that administrative access or membership of velora-config would allow
    it, shows nothing as set and offers nothing to edit; the call a Save
    makes (interactive authorization allowed) is refused as well, at once;
  - the shell's "Limited access" dialog, in turn: a wrong password is
    refused and the page stays as it was; her password turns
    administrative access on, the page reads the file, and a Save reaches
    it.
The caller checks on the bus and in the journal that polkit did ask the
session's agent. Prints one line per check; exits 1 at the first that fails.
"""

import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC

from page_checks import FRAME, browser, enter_page, fail, log_in, ok, read_bytes

URL, ADMIN, PASSWORD, FILE, SHOTS = sys.argv[1:6]
REFUSED = "administrative access or membership of the velora-config group would allow it"


def file_bytes():
    return read_bytes(FILE)


def by_id(driver, element_id):
    return driver.find_element(By.ID, element_id)


def shot(driver, name):
    driver.switch_to.default_content()
    driver.save_screenshot(f"{SHOTS}/{name}.png")


def in_page(driver):
    driver.switch_to.default_content()
    driver.switch_to.frame(FRAME)


def controls_in_use(driver):
    """The page's controls that are enabled or show a value."""
    return driver.execute_script(
        "return [...document.querySelectorAll('#panels input, #panels select, #panels button')]"
        ".filter(e => !e.disabled || e.checked || (e.value !== '' && e.type !== 'radio' && e.type !== 'checkbox'))"
        ".map(e => e.id || e.textContent)")


def refused_state(wait, driver, when):
    in_page(driver)
    try:
        wait.until(lambda d: REFUSED in by_id(d, "messages").text)
    except Exception:
        fail(f"{when}: the page says {by_id(driver, 'messages').text!r}, not that administrative access would allow it")
    in_use = controls_in_use(driver)
    if in_use:
        fail(f"{when}: controls enabled or shown as set: {in_use}")


# What the page's Save sends, as it sends it: interactive authorization
# allowed (flags "i"), the page's own timeout.
SAVE_CALL = """
const done = arguments[arguments.length - 1];
const started = Date.now();
cockpit.dbus("invalid.velora.Properties1", {bus: "system", superuser: "try"})
  .call("/invalid/velora/Properties1", "invalid.velora.Properties1", "SaveSettings",
        [[[btoa("server"), btoa("port"), btoa("8282")]], false, false],
        {type: "a(ayayay)bb", flags: "i", timeout: 150000})
  .then(() => done({name: "", ms: Date.now() - started}))
  .catch(e => done({name: e.name || e.problem || String(e), ms: Date.now() - started}));
"""


def main():
    driver = browser()
    try:
        # Without administrative access, as the shell remembers it per user.
        wait, _ = log_in(driver, URL, ADMIN, PASSWORD, "none")
        enter_page(driver, URL, wait)
        before = file_bytes()
        refused_state(wait, driver, "without administrative access")
        driver.set_script_timeout(160)
        answer = driver.execute_async_script(SAVE_CALL)
        if answer["name"] != "invalid.velora.Properties1.Error.NotAuthorized":
            fail(f"the Save's call without administrative access was answered {answer}")
        if file_bytes() != before:
            fail("the refused Save changed the file")
        ok("without administrative access the page says: " + by_id(driver, "messages").text.replace("\n", " ")
           + f"; every control empty and disabled; the Save's call is refused after {answer['ms']} ms, the file unchanged")
        shot(driver, "booted-admin-limited")

        # The shell's own way to administrative access, a password each.
        driver.switch_to.default_content()
        wait.until(EC.element_to_be_clickable((By.XPATH, "//button[contains(., 'Limited access')]"))).click()
        for name, password, dialog_says in (
                ("a wrong password", PASSWORD + "-wrong", "Sorry, try again."),
                ("her password", PASSWORD, None)):
            driver.switch_to.default_content()
            field = wait.until(EC.visibility_of_element_located((By.CSS_SELECTOR, "[role=dialog] input[type=password]")))
            field.clear()
            field.send_keys(password)
            driver.find_element(By.XPATH, "//*[@role='dialog']//button[normalize-space()='Authenticate']").click()
            if dialog_says:
                try:
                    wait.until(lambda d: dialog_says in d.find_element(By.CSS_SELECTOR, "[role=dialog]").text)
                except Exception:
                    fail(f"{name}: the dialog says {driver.find_element(By.CSS_SELECTOR, '[role=dialog]').text!r}")
                shot(driver, "booted-admin-wrong-password")
                # Time for a page that would reconnect to do it.
                time.sleep(2)
                refused_state(wait, driver, f"after {name}")
                ok(f"{name}: the shell's dialog says {dialog_says!r}; the page stays refused")
                continue
            wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "[role=dialog]"))
            in_page(driver)
            try:
                wait.until(lambda d: by_id(d, "f-101-1004").get_attribute("value") != "" and by_id(d, "f-101-1004").is_enabled())
            except Exception:
                fail(f"{name}: the page did not read the file; it says {by_id(driver, 'messages').text!r}")
            if by_id(driver, "messages").text:
                fail(f"{name}: the page reads the file but still says {by_id(driver, 'messages').text!r}")
            port = by_id(driver, "f-101-1004")
            wanted = "8383" if port.get_attribute("value") != "8383" else "8384"
            port.clear()
            port.send_keys(wanted)
            driver.find_element(By.XPATH, f"//div[@id='panel-101']//button[normalize-space()='Save']").click()
            wait.until(lambda d: by_id(d, "status").text.startswith("Saved") or by_id(d, "messages").text)
            if by_id(driver, "messages").text:
                fail(f"{name}: the Save failed: {by_id(driver, 'messages').text}")
            if f"\nport={wanted}".encode() not in file_bytes():
                fail(f"{name}: the Save did not reach the file")
            ok(f"{name}: administrative access is on; the page reads the file and saves (port={wanted}): "
               + by_id(driver, "status").text)
            shot(driver, "booted-admin-access")
    finally:
        driver.quit()


main()
print("admin_prompt_test: every check passed", flush=True)
