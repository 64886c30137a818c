"""What the page's browser tests share: their report of each check, a
headless Chromium, and a user's login to the shell up to the page's frame."""

import os
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

PAGE = "velora-properties"
FRAME = f"cockpit1:localhost/{PAGE}"
TEST = os.path.splitext(os.path.basename(sys.argv[0]))[0]


def fail(message):
    print(f"{TEST}: FAILED: {message}", flush=True)
    sys.exit(1)


def ok(message):
    print("ok: " + message, flush=True)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def browser(language=None):
    """Chromium, headless, asking pages for LANGUAGE when given."""
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1100,900"):
        options.add_argument(arg)
    if language:
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
    return webdriver.Chrome(service=ChromeService(executable_path="/usr/bin/chromedriver"), options=options)


def log_in(driver, url, user, password, superuser="none"):
    """Logs USER in to the shell at URL, with administrative access as
    SUPERUSER says ("none" or "any": the shell remembers it per user), and
    waits for the page's menu entry. Returns the wait and that entry."""
    wait = WebDriverWait(driver, 30)
    driver.get(url + "/")
    wait.until(EC.visibility_of_element_located((By.ID, "login-user-input"))).send_keys(user)
    driver.execute_script("window.localStorage.setItem(arguments[0], arguments[1])", "superuser:" + user, superuser)
    driver.find_element(By.ID, "login-password-input").send_keys(password)
    driver.find_element(By.ID, "login-button").click()
    # The menu entry first: loading the page before it races the shell's
    # reload after the login.
    menu = wait.until(EC.presence_of_element_located((By.CSS_SELECTOR, f"a[href='/{PAGE}']")))
    return wait, menu


def enter_page(driver, url, wait):
    """Loads the page in the shell and switches to its frame."""
    driver.get(url + "/" + PAGE)
    wait.until(EC.frame_to_be_available_and_switch_to_it(FRAME))
