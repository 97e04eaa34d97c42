#!/usr/bin/python3
"""The back-office console and the API docs in a real browser (headless Chromium driven by
Selenium), against the built server on a database of its own in the running test stack.

Run by tests/browser/run.sh (ctest `browser`, inside scripts/test), which passes the settings:
  BROWSER_BIN, BROWSER_PASSWD_BIN   the server and its password hasher
  BROWSER_PORT                      the server's port (0: a free one)
  BROWSER_OUT                       where screenshots and the server's log go
  and the test stack's environment (scripts/stack env: APP_CONFIG, MYSQL_*, S3_*).
Prints one line per scenario and "N passed, M failed"; exits 1 when one failed.
"""
import base64
import glob
import hashlib
import hmac
import json
import os
import re
import runpy
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.environ.get('BROWSER_OUT') or os.path.join(ROOT, 'build-test', 'browser')
DATABASE = os.environ.get('BROWSER_DB', 'brimlet_browser')
RUN = secrets.token_hex(3)  # names of this run's rows
WAIT = 15  # seconds any one thing may take to appear
# The administrators' second factor of this server (an authenticator app's base32 secret), and
# the account-wide ceiling of wrong passwords past which a sign-in needs a one-time code.
TOTP_SECRET = base64.b32encode(secrets.token_bytes(20)).decode()
CEILING = 6


# --- The server ---------------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def mysql(sql, database=None):
    command = ['mariadb', '--no-defaults', '--protocol=tcp', '-h', os.environ['MYSQL_HOST'],
               '-P', os.environ['MYSQL_PORT'], '-u', os.environ['MYSQL_USER'], '-N', '-B']
    if database:
        command.append(database)
    env = dict(os.environ, MYSQL_PWD=os.environ['MYSQL_PASSWORD'])
    return subprocess.run(command, input=sql, text=True, env=env, check=True,
                          capture_output=True).stdout


def server_env(port):
    return dict(os.environ, APP_DATABASE_DEFAULT_NAME=DATABASE,
                APP_SERVER_ADDRESS=f'127.0.0.1:{port}',
                APP_WEB_CONSOLE=os.path.join(ROOT, 'web', 'console'),
                APP_WEB_DOCS=os.path.join(ROOT, 'web', 'docs'), APP_LOGGER_LEVEL='warning',
                # Counters of this run only: wrong passwords of earlier runs never count.
                APP_RATELIMIT_KEYPREFIX=f'browser-test:{RUN}:',
                APP_RATELIMIT_SIGNIN_FAILURESPERACCOUNT=str(CEILING), APP_ADMIN_TOTPSECRET=TOTP_SECRET,
                # No balancer in front: SIGTERM at the end stops it without a drain.
                APP_SERVER_DRAINDELAY='0')


def hashed(password):
    return subprocess.run([os.environ['BROWSER_PASSWD_BIN']], input=password + '\n',
                          text=True, check=True, capture_output=True).stdout.strip()


def authenticator_code(at=None):
    """The current code of an authenticator app holding TOTP_SECRET (RFC 6238)."""
    step = int((at or time.time()) // 30)
    mac = hmac.new(base64.b32decode(TOTP_SECRET), step.to_bytes(8, 'big'), hashlib.sha1).digest()
    offset = mac[-1] & 15
    return f"{(int.from_bytes(mac[offset:offset + 4], 'big') & 0x7FFFFFFF) % 1000000:06d}"


def mailed_code(address, after):
    """The one-time code of the first message to `address` that arrived after the `after`
    messages before it (the test stack's mail sink keeps one file per message)."""
    for _ in range(WAIT * 10):
        files = sorted(glob.glob(os.path.join(os.environ['MAIL_DIR'], '*.eml')))
        texts = [open(f, encoding='utf-8', errors='replace').read() for f in files]
        texts = [t for t in texts if f'X-Envelope-To: {address}' in t]
        if len(texts) > after:
            body = texts[after].split('\r\n\r\n', 1)[-1]
            found = re.search(r'(?<![0-9A-Za-z])([2-9A-HJ-NP-Z]{8})(?![0-9A-Za-z])', body)
            assert found, body
            return found.group(1)
        time.sleep(0.1)
    raise AssertionError(f'no message to {address}')


def mails_to(address):
    files = glob.glob(os.path.join(os.environ['MAIL_DIR'], '*.eml'))
    return sum(1 for f in files if f'X-Envelope-To: {address}' in open(f, errors='replace').read())


def start_server(admin_password):
    """A fresh database with the schema and one administrator, and the server on it."""
    mysql(f'DROP DATABASE IF EXISTS `{DATABASE}`; CREATE DATABASE `{DATABASE}` '
          'CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;')
    port = int(os.environ.get('BROWSER_PORT') or 0) or free_port()
    env = server_env(port)
    subprocess.run([os.environ['BROWSER_BIN'], 'migrate', '--dir', os.path.join(ROOT, 'db', 'migrations')],
                   env=env, check=True, capture_output=True)
    mysql("INSERT INTO admins (username, password_hash, created_at, updated_at) "
          f"VALUES ('admin', '{hashed(admin_password)}', UTC_TIMESTAMP(), UTC_TIMESTAMP()), "
          f"('siege-admin', '{hashed(admin_password)}', UTC_TIMESTAMP(), UTC_TIMESTAMP());",
          DATABASE)
    log = open(os.path.join(OUT, 'server.log'), 'w')
    process = subprocess.Popen([os.environ['BROWSER_BIN']], env=env, stdout=log,
                               stderr=subprocess.STDOUT, cwd=ROOT)
    base = f'http://127.0.0.1:{port}'
    for _ in range(300):
        if process.poll() is not None:
            raise RuntimeError(f'the server exited with {process.returncode} (log: {log.name})')
        try:
            with urllib.request.urlopen(base + '/readyz', timeout=1) as answer:
                if answer.status == 200:
                    return process, base
        except (urllib.error.URLError, OSError):
            pass
        time.sleep(0.1)
    process.terminate()
    raise RuntimeError('the server did not become ready in 30 s')


# --- The API, for set-up and for checking what the console did ---------------------------------

class Api:
    def __init__(self, base):
        self.base = base

    def call(self, method, path, body=None, token=None, language='en-US', query=None):
        url = self.base + path + ('?' + urllib.parse.urlencode(query) if query else '')
        headers = {'Accept-Language': language}
        data = None
        if body is not None:
            headers['Content-Type'] = 'application/json'
            data = json.dumps(body).encode()
        if token:
            headers['Authorization'] = 'Bearer ' + token
        request = urllib.request.Request(url, data=data, method=method, headers=headers)
        with urllib.request.urlopen(request, timeout=20) as answer:
            return json.loads(answer.read())

    def ok(self, method, path, body=None, token=None, query=None):
        answer = self.call(method, path, body, token, query=query)
        if answer['code'] != 0:
            raise AssertionError(f'{method} {path}: {answer}')
        return answer['data']


# --- The browser --------------------------------------------------------------------------------

def browser(profile):
    options = webdriver.ChromeOptions()
    arguments = ['--headless=new', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run',
                 '--window-size=1280,800', f'--user-data-dir={profile}']
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')  # Chromium refuses to run as root inside its sandbox
    for argument in arguments:
        options.add_argument(argument)
    # The page's console messages, among them every refusal of the content security policy.
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


class Console:
    """The console as a person uses it: by labels, buttons and the server's answers."""

    def __init__(self, driver, base):
        self.d = driver
        self.base = base

    def wait(self, condition, what, seconds=WAIT):
        try:
            # Screens are redrawn as a whole: an element seen a moment ago may be gone.
            return WebDriverWait(self.d, seconds, ignored_exceptions=(StaleElementReferenceException,)).until(
                lambda d: condition())
        except TimeoutException:
            raise AssertionError(f'timed out waiting for {what}') from None

    def one(self, css, root=None):
        return self.wait(lambda: ([e for e in (root or self.d).find_elements(By.CSS_SELECTOR, css)
                                   if e.is_displayed()] or [None])[0], css)

    def shot(self, name):
        self.d.save_screenshot(os.path.join(OUT, f'{name}.png'))

    def open(self, hash_path=''):
        self.d.get(f'{self.base}/console/{hash_path}')

    def sign_out_here(self):
        self.d.get(f'{self.base}/console/')
        self.d.execute_script('sessionStorage.clear(); localStorage.clear();')
        self.d.get(f'{self.base}/console/')

    def language(self, tag):
        Select(self.one('#language-picker')).select_by_value(tag)
        self.wait(lambda: self.d.execute_script('return document.documentElement.lang') == tag,
                  f'language {tag}')

    def sign_in(self, role, identity, password):
        Select(self.one('#signin-role')).select_by_value(role)
        field = self.one('input[name="identity"]')
        field.clear()
        field.send_keys(identity)
        secret = self.one('input[name="password"]')
        secret.clear()
        secret.send_keys(password)
        self.clear_answers()
        self.one('main.signin form button[type="submit"]').click()
        # A refusal stays on the sign-in screen with the server's answer; a success opens the
        # console, whose header names the caller.
        self.wait(lambda: self.d.find_elements(By.CSS_SELECTOR, '.answer[data-code]')
                  or self.d.find_elements(By.CSS_SELECTOR, 'header .who'), 'the sign-in answer')
        if self.d.find_elements(By.CSS_SELECTOR, 'header .who'):
            return 0, self.d.find_element(By.CSS_SELECTOR, 'header .who').text
        return self.answer()

    def clear_answers(self):
        self.d.execute_script(
            "document.querySelectorAll('.answer[data-code]').forEach(e => e.removeAttribute('data-code'))")

    def answer(self, root_css=None):
        """The next answer shown: (code, text)."""
        css = (root_css + ' ' if root_css else '') + '.answer[data-code]'
        box = self.one(css)
        return int(box.get_attribute('data-code')), box.text

    def submit(self, form, root_css=None):
        self.clear_answers()
        form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
        return self.answer(root_css)

    def go(self, action):
        """Runs `action` (a click that opens another screen) and waits for the new screen's
        list: the screen left behind is marked, so that its list does not count."""
        self.d.execute_script("document.querySelectorAll('main').forEach(m => m.dataset.left = '1')")
        action()
        return self.list_loaded()

    def screen(self, name):
        """Opens a screen from the navigation and waits for its list."""
        return self.go(lambda: self.one(f'nav.nav a[href="#/{name}"]').click())

    def list_loaded(self):
        self.wait(lambda: self.d.find_elements(By.CSS_SELECTOR, 'main:not([data-left]) .pager .total[data-total]')
                  or self.d.find_elements(By.CSS_SELECTOR, 'main:not([data-left]) .answer[data-code]'), 'the list')
        return self.total()

    def total(self):
        totals = self.d.find_elements(By.CSS_SELECTOR, '.pager .total[data-total]')
        return int(totals[0].get_attribute('data-total')) if totals else None

    def rows(self):
        return [r for r in self.d.find_elements(By.CSS_SELECTOR, 'main .list tbody tr')
                if not r.find_elements(By.CSS_SELECTOR, 'td.empty')]

    def row_with(self, text):
        return self.wait(lambda: next((r for r in self.rows() if text in r.text), None),
                         f'a row with {text!r}')

    def new_form(self):
        self.one('main button.new').click()
        return self.one('dialog[open] form')

    def fill(self, form, values):
        for name, value in values.items():
            field = form.find_element(By.NAME, name)
            if field.tag_name == 'select':
                Select(field).select_by_value(str(value))
            elif field.get_attribute('type') == 'checkbox':
                if field.is_selected() != bool(value):
                    field.click()
            else:
                field.clear()
                field.send_keys(str(value))

    def save(self, form):
        """Saves a dialog's form: (code, text) of the answer, in the dialog or, once it closed
        on success, in the screen."""
        self.clear_answers()
        form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
        return self.answer()


# --- Scenarios ----------------------------------------------------------------------------------

def png_bytes():
    demo_media = runpy.run_path(os.path.join(ROOT, 'scripts', 'lib', 'demo_media.py'))
    return demo_media['draw']('browser-cover', 'cover', 'TEST')


def wrong_password_in_both_languages(c, api, ctx):
    c.sign_out_here()
    shown = {}
    for tag in ('zh-CN', 'en-US'):
        c.language(tag)
        code, text = c.sign_in('admin', 'admin', 'not-the-password')
        expected = api.call('POST', '/admin/login', {'username': 'admin', 'password': 'x'}, language=tag)
        assert code == expected['code'] == 1001, (code, expected)
        assert expected['message'] in text, (text, expected['message'])
        assert c.d.execute_script('return sessionStorage.length') == 0, 'a refused sign-in left a session'
        shown[tag] = expected['message']
        c.shot(f'signin-refused-{tag}')
    assert shown['zh-CN'] != shown['en-US'], shown


def admin_builds_a_book_the_reader_app_lists(c, api, ctx):
    c.sign_out_here()
    c.language('zh-CN')
    code, text = c.sign_in('admin', 'admin', ctx['admin_password'])
    assert code == 0, text
    who = c.one('header .who').text
    assert 'admin' in who, who
    c.list_loaded()
    c.shot('books')

    # A category.
    category = f'浏览器分类 {RUN}'
    c.screen('categories')
    form = c.new_form()
    c.fill(form, {'name': category, 'channel': 2})
    code, text = c.save(form)
    assert code == 0, text
    c.row_with(category)
    c.shot('categories')
    category_id = next(x['id'] for x in api.ok('GET', '/category', query={'size': 0})['list'] if x['name'] == category)

    # An author with an account of their own.
    pen_name = f'Browser Author {RUN}'
    c.screen('authors')
    form = c.new_form()
    c.fill(form, {'userId': 0, 'penName': pen_name, 'bio': 'made in a browser', 'status': 1})
    code, text = c.save(form)
    assert code == 0, text
    c.row_with(pen_name)
    c.shot('authors')
    author_id = api.ok('GET', '/author', token=ctx['admin_token'], query={'penName': pen_name})['list'][0]['id']

    # A book with an uploaded cover.
    title = f'浏览器之书 {RUN}'
    c.screen('books')
    form = c.new_form()
    c.fill(form, {'title': title, 'authorId': author_id, 'categoryId': category_id,
                  'description': '一本在浏览器里写成的书。', 'tags': 'test'})
    cover = os.path.join(ctx['tmp'], 'cover.png')
    with open(cover, 'wb') as f:
        f.write(png_bytes())
    c.clear_answers()
    form.find_element(By.CSS_SELECTOR, 'input[type="file"]').send_keys(cover)
    code, text = c.answer('dialog[open]')
    assert code == 0, text
    url = form.find_element(By.NAME, 'coverUrl').get_attribute('value')
    assert url.startswith(os.environ['S3_ENDPOINT']), url
    preview = c.one('dialog[open] img.cover-preview')
    c.wait(lambda: preview.get_attribute('src') == url and
           c.d.execute_script('return arguments[0].naturalWidth', preview) > 0, 'the cover preview')
    c.shot('book-form')
    code, text = c.save(form)
    assert code == 0, text
    row = c.row_with(title)
    book = api.ok('GET', '/book', token=ctx['admin_token'], query={'title': title})['list'][0]
    assert book['coverUrl'] == url and book['authorId'] == author_id, book

    # Two chapters, the second locked with a price.
    c.go(lambda: row.find_element(By.LINK_TEXT, '章节').click())
    for values in ({'title': '第一章 开篇', 'content': '这是免费的第一章。'},
                   {'title': '第二章 付费', 'content': '这是要用积分解锁的第二章。', 'isLocked': 1, 'requiredScore': 30}):
        form = c.new_form()
        assert form.find_element(By.NAME, 'bookId').get_attribute('value') == str(book['id'])
        c.fill(form, values)
        code, text = c.save(form)
        assert code == 0, text
    c.row_with('第二章 付费')
    c.shot('chapters')
    chapters = api.ok('GET', '/chapter', token=ctx['admin_token'], query={'bookId': book['id']})
    assert chapters['total'] == 2, chapters
    locked = [x for x in chapters['list'] if x['isLocked']]
    assert len(locked) == 1 and locked[0]['requiredScore'] == 30, chapters

    # Recommended, through the switch of its row.
    c.screen('books')
    row = c.row_with(title)
    c.clear_answers()
    row.find_element(By.CSS_SELECTOR, 'input[data-flag="isRecommended"]').click()
    code, text = c.answer('main')
    assert code == 0, text

    # The reader app lists it with its cover, and the cover is there.
    listed = api.ok('GET', '/book/app/list', query={'isRecommended': 1, 'title': title})
    assert listed['total'] == 1 and listed['list'][0]['coverUrl'] == url, listed
    with urllib.request.urlopen(url, timeout=10) as image:
        assert image.status == 200 and image.read()[:8] == b'\x89PNG\r\n\x1a\n'
    ctx['admin_book'] = book

    for name in ('recommend', 'activity', 'tasks', 'feedback'):
        c.screen(name)
        c.shot(name)


def author_sees_and_edits_only_own_books(c, api, ctx):
    # A reader applies to be an author; the administrator approves in the console.
    email, password, pen_name = f'writer-{RUN}@example.com', 'Writer-pass-1', f'Writer {RUN}'
    api.ok('POST', '/user/register', {'email': email, 'password': password, 'password2': password})
    reader = api.ok('POST', '/user/login', {'email': email, 'password': password})['token']
    api.ok('POST', '/author/apply', {'penName': pen_name, 'bio': 'applies in a test'}, token=reader)
    c.sign_out_here()
    assert c.sign_in('admin', 'admin', ctx['admin_password'])[0] == 0
    c.screen('authors')
    row = c.row_with(pen_name)
    c.clear_answers()
    row.find_element(By.CSS_SELECTOR, 'button.approve').click()
    code, text = c.answer('main')
    assert code == 0, text

    c.one('header button.signout').click()
    code, text = c.sign_in('author', email, password)
    assert code == 0, text
    assert pen_name in c.one('header .who').text
    assert c.list_loaded() == 0, 'an author without books sees books'
    form = c.new_form()
    title = f'作者自己的书 {RUN}'
    c.fill(form, {'title': title})
    code, text = c.save(form)
    assert code == 0, text
    row = c.row_with(title)
    assert c.total() == 1 and len(c.rows()) == 1, 'the author sees books that are not theirs'
    assert ctx['admin_book']['title'] not in c.one('main .list').text

    row.find_element(By.XPATH, './/button[text()="编辑"]').click()
    form = c.one('dialog[open] form')
    c.fill(form, {'title': title + ' 修订'})
    code, text = c.save(form)
    assert code == 0, text
    c.row_with(title + ' 修订')
    c.shot('author-books')

    # A write outside the author's books: a chapter for the administrator's book.
    c.screen('chapters')
    form = c.new_form()
    c.fill(form, {'bookId': ctx['admin_book']['id'], 'title': '不该写进别人的书', 'content': '越权'})
    code, text = c.save(form)
    refusal = api.call('POST', '/chapter', {'bookId': ctx['admin_book']['id'], 'title': 'x', 'content': 'x'},
                       token=api.ok('POST', '/author/login', {'email': email, 'password': password})['token'],
                       language='zh-CN')
    assert code == refusal['code'] == 7 and refusal['message'] in text, (code, text, refusal)
    assert c.one('dialog[open]'), 'the dialog closed on a refusal'
    c.shot('author-refused')
    c.d.find_element(By.CSS_SELECTOR, 'dialog[open] button.close').click()
    chapters = api.ok('GET', '/chapter', token=ctx['admin_token'], query={'bookId': ctx['admin_book']['id']})
    assert chapters['total'] == 2, chapters


def lists_page_through_the_server(c, api, ctx):
    for i in range(12):
        api.ok('POST', '/category', {'name': f'分页 {RUN} {i:02d}', 'channel': 1}, token=ctx['admin_token'])
    expected = api.ok('GET', '/category', query={'size': 0})['total']
    c.sign_out_here()
    assert c.sign_in('admin', 'admin', ctx['admin_password'])[0] == 0
    assert c.screen('categories') == expected > 10
    first = [r.text for r in c.rows()]
    assert len(first) == 10, first
    assert not c.one('.pager .prev').is_enabled()
    c.one('.pager .next').click()
    c.wait(lambda: c.d.find_element(By.CSS_SELECTOR, '.pager .page').get_attribute('data-page') == '2', 'page 2')
    second = [r.text for r in c.rows()]
    assert len(second) == min(10, expected - 10) and not set(first) & set(second), (first, second)
    assert c.total() == expected
    c.shot('categories-page-2')


def a_refused_token_returns_to_sign_in(c, api, ctx):
    c.sign_out_here()
    assert c.sign_in('admin', 'admin', ctx['admin_password'])[0] == 0
    c.list_loaded()
    token = json.loads(c.d.execute_script("return sessionStorage.getItem('brimlet.console.session')"))['token']
    api.ok('POST', '/user/logout', {}, token=token)  # revoked behind the console's back
    c.one('nav.nav a[href="#/tasks"]').click()
    c.one('main.signin')
    code, text = c.answer('main.signin')
    assert code != 0 and text, text
    assert c.d.execute_script('return sessionStorage.length') == 0


def small_screen(c, api, ctx):
    c.d.set_window_size(390, 844)
    try:
        c.sign_out_here()
        c.shot('signin-390')
        assert c.sign_in('admin', 'admin', ctx['admin_password'])[0] == 0
        c.list_loaded()
        width = c.d.execute_script('return document.documentElement.scrollWidth')
        assert width <= 390, f'the page is {width} px wide at 390 px'
        c.shot('books-390')
    finally:
        c.d.set_window_size(1280, 800)


def docs_try_it_out_with_a_token(c, api, ctx):
    c.d.get(f'{c.base}/docs/')
    c.one('button.authorize').click()
    field = c.one('.auth-container input')
    field.send_keys(ctx['admin_token'])
    c.one('.auth-btn-wrapper button.authorize').click()
    c.one('.auth-btn-wrapper button.btn-done').click()
    c.one('h3.opblock-tag[data-tag="Backend/Admin"]').click()
    block = c.one('.opblock-get .opblock-summary-path[data-path="/admin/info"]')
    block.click()
    c.one('.opblock.is-open button.try-out__btn').click()
    c.one('.opblock.is-open button.execute').click()
    body = c.one('.opblock.is-open .live-responses-table .response-col_description pre')
    c.wait(lambda: '"username"' in body.text, 'the answer of Try it out')
    answer = json.loads(body.text)
    assert answer['code'] == 0 and answer['data']['username'] == 'admin', answer
    c.shot('docs')


def policy_refusals(c):
    """The messages of the browser's console since the last call that name the content
    security policy or framing."""
    return [entry['message'] for entry in c.d.get_log('browser')
            if 'Content Security Policy' in entry['message'] or 'frame-ancestors' in entry['message']
            or 'X-Frame-Options' in entry['message']]


def pages_keep_to_their_policy_and_cannot_be_framed(c, api, ctx):
    """The console and Swagger UI run under their content security policy without a refusal
    (every scenario before this one used them), and a page of another origin cannot frame
    either."""
    refused = policy_refusals(c)
    assert not refused, refused
    for path in ('/console/', '/docs/'):
        with urllib.request.urlopen(c.base + path, timeout=10) as answer:
            policy = answer.headers['Content-Security-Policy']
            assert "frame-ancestors 'none'" in policy and "script-src 'self'" in policy, policy
            assert answer.headers['X-Frame-Options'] == 'DENY'
            assert answer.headers['Referrer-Policy'] == 'no-referrer'
    # Another origin (a page of its own, on another port) that frames the console.
    frame_page = os.path.join(ctx['tmp'], 'frame.html')
    with open(frame_page, 'w') as f:
        f.write(f'<!doctype html><iframe id="f" src="{c.base}/console/"></iframe>')
    c.d.get('file://' + frame_page)
    c.wait(lambda: policy_refusals(c) or None, 'the browser refusing to frame the console')
    c.d.get(f'{c.base}/console/')


def signing_in_past_the_ceiling_of_wrong_passwords(c, api, ctx):
    """Many wrong passwords tried on an account never lock its owner out of the console: the
    sign-in screen asks for the one-time code (an author's mailed one, an administrator's
    authenticator code) and signs in with it."""
    email, password = f'siege-{RUN}@example.com', 'Siege-pass-1'
    api.ok('POST', '/user/register', {'email': email, 'password': password, 'password2': password})
    reader = api.ok('POST', '/user/login', {'email': email, 'password': password})['token']
    api.ok('POST', '/author/apply', {'penName': f'Siege {RUN}', 'bio': ''}, token=reader)
    author = api.ok('GET', '/author', token=ctx['admin_token'], query={'penName': f'Siege {RUN}'})
    api.ok('POST', '/author/review', {'authorId': author['list'][0]['id'], 'status': 1},
           token=ctx['admin_token'])
    before = mails_to(email)
    for account, body in (('author', {'email': email, 'password': 'wrong'}),
                          ('admin', {'username': 'siege-admin', 'password': 'wrong'})):
        path = '/author/login' if account == 'author' else '/admin/login'
        answers = [api.call('POST', path, body)['code'] for _ in range(CEILING + 1)]
        assert answers == [1001] * CEILING + [1004], answers

    c.sign_out_here()
    c.language('en-US')
    code, text = c.sign_in('author', email, password)
    assert code == 1004 and 'mailed' in text, (code, text)
    field = c.one('input[name="code"]')
    c.shot('signin-code')
    field.send_keys(mailed_code(email, before))
    c.clear_answers()
    c.one('main.signin form button[type="submit"]').click()
    c.wait(lambda: c.d.find_elements(By.CSS_SELECTOR, 'header .who'), 'the author signed in')

    c.sign_out_here()
    c.language('en-US')
    code, text = c.sign_in('admin', 'siege-admin', ctx['admin_password'])
    assert code == 1004 and 'authenticator' in text, (code, text)
    c.one('input[name="code"]').send_keys(authenticator_code())
    c.clear_answers()
    c.one('main.signin form button[type="submit"]').click()
    c.wait(lambda: c.d.find_elements(By.CSS_SELECTOR, 'header .who'), 'the administrator signed in')
    assert 'siege-admin' in c.one('header .who').text
    c.sign_out_here()


SCENARIOS = [wrong_password_in_both_languages, admin_builds_a_book_the_reader_app_lists,
             author_sees_and_edits_only_own_books, lists_page_through_the_server,
             a_refused_token_returns_to_sign_in, small_screen, docs_try_it_out_with_a_token,
             signing_in_past_the_ceiling_of_wrong_passwords,
             pages_keep_to_their_policy_and_cannot_be_framed]


def main():
    os.makedirs(OUT, exist_ok=True)
    started = time.monotonic()
    admin_password = 'Adm1n-' + secrets.token_hex(6)
    process, base = start_server(admin_password)
    tmp = tempfile.mkdtemp(prefix='brimlet-browser-')
    driver = None
    passed = failed = 0
    try:
        api = Api(base)
        ctx = {'admin_password': admin_password, 'tmp': tmp,
               'admin_token': api.ok('POST', '/admin/login', {'username': 'admin', 'password': admin_password})['token']}
        driver = browser(os.path.join(tmp, 'profile'))
        console = Console(driver, base)
        for scenario in SCENARIOS:
            begun = time.monotonic()
            try:
                scenario(console, api, ctx)
                passed += 1
                print(f'PASS {scenario.__name__} ({time.monotonic() - begun:.1f} s)', flush=True)
            except Exception as error:  # one scenario's failure is reported, the others still run
                failed += 1
                console.shot(f'failed-{scenario.__name__}')
                print(f'FAIL {scenario.__name__}: {error}', flush=True)
                traceback.print_exc()
    finally:
        if driver:
            driver.quit()
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f'browser: screenshots in {OUT}; {time.monotonic() - started:.0f} s')
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
