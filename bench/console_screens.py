#!/usr/bin/python3
"""How long each console screen takes to show its first rows, in headless Chromium.

Run by bench/console_bench.sh against a server on a large dataset. For each screen the console
is told to open it (its hash set, as a click on the navigation does) and the time runs until
the screen's list has drawn its rows (the list's `data-shown-at`, performance.now() when the
rows were put in the page; the dashboard's body the same way): the answers of the server, their
transfer, the console's work and the drawing included. Screens are visited round after round
in turn, so every visit builds its screen afresh; the first round meets cold caches.

Settings (environment): BASE (the server), ADMIN_USER, ADMIN_PASSWORD, AUTHOR_EMAIL,
AUTHOR_PASSWORD, READER_ID (a reader with a ledger), ROUNDS (5), OUT (screenshots).
Prints one line per screen: the first visit and the median, best and worst of the others, in
milliseconds, then whether every median is within GOAL_MS (300).
"""
import os
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

BASE = os.environ['BASE']
ROUNDS = int(os.environ.get('ROUNDS', '5'))
GOAL_MS = float(os.environ.get('GOAL_MS', '300'))
OUT = os.environ.get('OUT', tempfile.gettempdir())
READER = os.environ.get('READER_ID', '17')

ADMIN_SCREENS = [
    ('books', '#/books'),
    ('books, sorted by title, page 500', '#/books?sort=title+asc&page=500'),
    ('chapters', '#/chapters'),
    ('chapters of one book', '#/chapters?bookId=4242'),
    ('categories', '#/categories'),
    ('authors', '#/authors'),
    ('readers', '#/readers'),
    ('readers, by e-mail', '#/readers?keyword=reader4242%40'),
    ('readers, sorted by points', '#/readers?sort=points+desc'),
    ('one reader (ledger, purchases)', f'#/reader?id={READER}'),
    ('feedback', '#/feedback'),
    ('feedback, not handled', '#/feedback?status=1'),
    ('recommendations', '#/recommend'),
    ('sign-in rewards', '#/activity'),
    ('tasks', '#/tasks'),
    ('dashboard, 7 days', '#/dashboard'),
    ('dashboard, 30 days', '#/dashboard?days=30'),
    ('dashboard, 90 days', '#/dashboard?days=90'),
    ('an author\'s figures (admin)', '#/author-dashboard?authorId=1'),
]
AUTHOR_SCREENS = [
    ('author: own books', '#/books'),
    ('author: own figures', '#/author-dashboard'),
    ('author: own chapters', '#/chapters'),
]


def browser(profile):
    options = webdriver.ChromeOptions()
    for argument in ('--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                     '--window-size=1280,900', f'--user-data-dir={profile}'):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def sign_in(d, role, identity, password):
    d.get(f'{BASE}/console/')
    d.execute_script('sessionStorage.clear()')
    d.get(f'{BASE}/console/')
    wait = WebDriverWait(d, 30)
    Select(wait.until(lambda d: d.find_element(By.ID, 'signin-role'))).select_by_value(role)
    d.find_element(By.NAME, 'identity').send_keys(identity)
    d.find_element(By.NAME, 'password').send_keys(password)
    d.find_element(By.CSS_SELECTOR, 'main.signin button[type="submit"]').click()
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, 'header .who'))


def visit(d, hash_, rest):
    """Opens a screen; answers the milliseconds until its rows were shown. The screen is left
    first for `rest` (a screen without a list), so every visit builds its screen afresh."""
    d.execute_script('location.hash = arguments[0];', rest)
    WebDriverWait(d, 30).until(lambda d: d.find_elements(
        By.CSS_SELECTOR, f'main.screen[data-screen="{rest[2:].split("?")[0]}"]'))
    d.execute_script('window.__opened = performance.now(); location.hash = arguments[0];', hash_)

    def shown(d):
        # Every list of the screen (one reader: the ledger and the purchases) or the dashboard.
        return d.execute_script('''
            const main = document.querySelector('main.screen');
            if (!main) return null;
            const parts = [...main.querySelectorAll('.list, .dashboard-body')];
            if (!parts.length) return null;
            const times = parts.map((p) => Number(p.dataset.shownAt));
            if (times.some((t) => !(t > window.__opened))) return null;
            return Math.max(...times) - window.__opened;''')
    try:
        return WebDriverWait(d, 60, poll_frequency=0.01).until(shown)
    except Exception:
        d.save_screenshot(os.path.join(OUT, 'console-bench-failed.png'))
        raise RuntimeError(f'{hash_}: no rows in 60 s: ' + d.execute_script(
            "return document.querySelector('main')?.innerText.slice(0, 400)")) from None


def measure(d, screens, results, rest):
    for round_ in range(ROUNDS):
        for name, hash_ in screens:
            results.setdefault(name, []).append(visit(d, hash_, rest))
            if round_ == 0:
                d.save_screenshot(os.path.join(OUT, 'console-bench-' + ''.join(
                    c if c.isalnum() else '-' for c in name) + '.png'))


def main():
    results = {}
    with tempfile.TemporaryDirectory() as profile:
        d = browser(profile)
        try:
            sign_in(d, 'admin', os.environ['ADMIN_USER'], os.environ['ADMIN_PASSWORD'])
            measure(d, ADMIN_SCREENS, results, '#/password')
            sign_in(d, 'author', os.environ['AUTHOR_EMAIL'], os.environ['AUTHOR_PASSWORD'])
            measure(d, AUTHOR_SCREENS, results, '#/categories')
        finally:
            d.quit()
    print(f'{"screen":40} {"first":>8} {"median":>8} {"best":>8} {"worst":>8}  (ms, {ROUNDS} visits)')
    met = True
    for name, times in results.items():
        rest = times[1:] or times
        median = statistics.median(rest)
        met &= median <= GOAL_MS
        print(f'{name:40} {times[0]:8.0f} {median:8.0f} {min(rest):8.0f} {max(rest):8.0f}'
              f'{"" if median <= GOAL_MS else "  over the goal"}')
    worst_first = max(t[0] for t in results.values())
    print(f'goal: every screen\'s median within {GOAL_MS:.0f} ms: {"met" if met else "MISSED"}; '
          f'slowest first visit {worst_first:.0f} ms')
    return 0


if __name__ == '__main__':
    sys.exit(main())
