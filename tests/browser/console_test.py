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
AUTHOR_PASSWORD = 'Brows3rA'  # author.defaultPassword of the server under test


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
                APP_SERVER_DRAINDELAY='0',
                # Authors the console makes sign in with it.
                APP_AUTHOR_DEFAULTPASSWORD=AUTHOR_PASSWORD)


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

    def pick(self, root, name, typed, choice=None):
        """Chooses in the picker `name` (inside `root`) by typing `typed` and clicking the
        offered option that contains `choice` (default: what was typed)."""
        field = root.find_element(By.CSS_SELECTOR, f'input[data-picker="{name}"]')
        field.clear()
        field.send_keys(typed)
        wanted = choice or typed
        option = self.wait(lambda: next((o for o in field.find_elements(
            By.XPATH, './following-sibling::ul[@role="listbox"]/li[@role="option"][@data-value]')
            if wanted in o.text and o.is_displayed()), None), f'the option {wanted!r} of {name}')
        option.click()
        hidden = root.find_element(By.CSS_SELECTOR, f'input[type="hidden"][name="{name}"]')
        self.wait(lambda: hidden.get_attribute('value') != '', f'{name} chosen')
        return int(hidden.get_attribute('value'))

    def shown_rows(self, css='main .list'):
        """Waits for a list to show its rows (again) and answers their texts."""
        self.wait(lambda: self.d.find_elements(By.CSS_SELECTOR, f'{css}[data-shown-at]'), f'{css} shown')
        return [r.text for r in self.d.find_elements(By.CSS_SELECTOR, f'{css} tbody tr')
                if not r.find_elements(By.CSS_SELECTOR, 'td.empty')]

    def after(self, action, css='main .list'):
        """Runs `action` (which reloads a list) and waits for the list's new rows."""
        self.d.execute_script(f"document.querySelectorAll('{css}').forEach(e => e.removeAttribute('data-shown-at'))")
        action()
        return self.shown_rows(css)

    def params(self):
        """The parameters of the URL's hash."""
        hash_ = self.d.execute_script('return location.hash')
        return dict(urllib.parse.parse_qsl(hash_.split('?', 1)[1])) if '?' in hash_ else {}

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
    ctx['category'] = category

    # An author with an account of their own.
    pen_name = f'Browser Author {RUN}'
    author_email = f'browser-author-{RUN}@example.com'
    c.screen('authors')
    form = c.new_form()
    hint = form.find_element(By.CSS_SELECTOR, 'input[name="email"]').get_attribute('aria-describedby')
    assert '无法登录' in c.d.find_element(By.ID, hint).text, 'the form does not say an author needs an e-mail'
    c.fill(form, {'penName': pen_name, 'bio': 'made in a browser', 'status': 1, 'email': author_email})
    code, text = c.save(form)
    assert code == 0, text
    c.row_with(pen_name)
    c.shot('authors')
    author_id = api.ok('GET', '/author', token=ctx['admin_token'], query={'penName': pen_name})['list'][0]['id']
    # The account it made signs in as an author with the default password.
    api.ok('POST', '/author/login', {'email': author_email, 'password': AUTHOR_PASSWORD})
    ctx['console_author'] = {'id': author_id, 'pen_name': pen_name, 'email': author_email}

    # A book with an uploaded cover.
    title = f'浏览器之书 {RUN}'
    c.screen('books')
    form = c.new_form()
    assert not form.find_elements(By.NAME, 'language'), 'the form offers a field the server never writes'
    c.fill(form, {'title': title, 'description': '一本在浏览器里写成的书。', 'tags': 'test'})
    assert c.pick(form, 'authorId', pen_name[:12], pen_name) == author_id
    assert c.pick(form, 'categoryId', category) == category_id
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
    c.pick(form, 'categoryId', ctx['category'])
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
    c.fill(form, {'title': '不该写进别人的书', 'content': '越权'})
    field = form.find_element(By.CSS_SELECTOR, 'input[data-picker="bookId"]')
    field.send_keys(ctx['admin_book']['title'][:6])
    c.wait(lambda: form.find_elements(By.CSS_SELECTOR, 'ul[role="listbox"] li.none'), 'no match among own books')
    c.d.execute_script("arguments[0].value = arguments[1]",
                       form.find_element(By.CSS_SELECTOR, 'input[type="hidden"][name="bookId"]'), str(ctx['admin_book']['id']))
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


def admin_signed_in(c, ctx):
    c.sign_out_here()
    code, text = c.sign_in('admin', 'admin', ctx['admin_password'])
    assert code == 0, text


def books_sorted_by_header_filtered_by_picker_and_deep_linked(c, api, ctx):
    # Three books of one author, so that the author's filter and the orders show.
    author = ctx['console_author']
    titles = [f'排序 {RUN} {letter}' for letter in 'BCA']
    for title in titles:
        api.ok('POST', '/book', {'title': title, 'authorId': author['id'], 'categoryId': 1, 'status': 1},
               token=ctx['admin_token'])
    admin_signed_in(c, ctx)
    c.list_loaded()
    form = c.one('main form.filters')
    c.pick(form, 'authorId', author['pen_name'][:12], author['pen_name'])
    rows = c.after(lambda: form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click())
    assert c.params().get('authorId') == str(author['id']), c.params()
    assert len(rows) == 4 and all(author['pen_name'] in r for r in rows), rows

    # Ascending by title, then descending: the URL says so and the rows follow.
    header = lambda: c.one('main th[data-sort="title"] button')
    mine = lambda rows: [next(t for t in titles if t in r) for r in rows if f'排序 {RUN}' in r]
    rows = c.after(lambda: header().click())
    assert c.params().get('sort') == 'title asc', c.params()
    assert c.one('main th[data-sort="title"]').get_attribute('aria-sort') == 'ascending'
    assert mine(rows) == sorted(titles), rows
    rows = c.after(lambda: header().click())
    assert c.params().get('sort') == 'title desc' and mine(rows) == sorted(titles, reverse=True), rows
    c.shot('books-sorted')
    # Back and Forward step through the orders shown.
    rows = c.after(lambda: c.d.back())
    assert c.params().get('sort') == 'title asc' and mine(rows) == sorted(titles), rows
    rows = c.after(lambda: c.d.forward())
    assert c.params().get('sort') == 'title desc' and mine(rows) == sorted(titles, reverse=True), rows
    link = c.d.current_url

    # The link, opened in a new window (a session of its own), leads through sign-in to the same
    # filtered and ordered list.
    original = c.d.current_window_handle
    c.d.switch_to.new_window('window')
    try:
        c.d.get(link)
        c.one('main.signin')
        code, text = c.sign_in('admin', 'admin', ctx['admin_password'])
        assert code == 0, text
        rows = c.shown_rows()
        assert c.params().get('authorId') == str(author['id']) and c.params().get('sort') == 'title desc', c.params()
        assert mine(rows) == sorted(titles, reverse=True), rows
        picked = c.one('main form.filters input[data-picker="authorId"]')
        c.wait(lambda: author['pen_name'] in picked.get_attribute('value'), 'the chosen author named')
        c.shot('books-deep-link')
    finally:
        c.d.close()
        c.d.switch_to.window(original)


def deleting_a_book_says_its_chapters_go(c, api, ctx):
    title = f'删除之书 {RUN}'
    book = api.ok('POST', '/book', {'title': title, 'authorId': ctx['console_author']['id'], 'categoryId': 1},
                  token=ctx['admin_token'])
    book_id = api.ok('GET', '/book', token=ctx['admin_token'], query={'title': title})['list'][0]['id']
    for n in (1, 2, 3):
        api.ok('POST', '/chapter', {'bookId': book_id, 'title': f'第{n}章', 'content': '正文'}, token=ctx['admin_token'])
    admin_signed_in(c, ctx)
    c.d.get(f'{c.base}/console/#/books?title={urllib.parse.quote(title)}')
    row = c.row_with(title)
    row.find_element(By.CSS_SELECTOR, 'button.danger').click()
    goes = c.one('dialog[open] ul.goes')
    c.wait(lambda: '3 个章节' in goes.text, 'the chapters that go with the book')
    c.shot('book-delete')
    c.clear_answers()
    c.one('dialog[open] button.confirm').click()
    code, text = c.answer('main')
    assert code == 0, text
    assert api.ok('GET', '/book', token=ctx['admin_token'], query={'title': title})['total'] == 0
    del book


def checks_before_sending(c, api, ctx):
    admin_signed_in(c, ctx)
    before = api.ok('GET', '/activity', token=ctx['admin_token'])['total']
    c.screen('activity')
    form = c.new_form()
    c.fill(form, {'ruleName': f'倒序规则 {RUN}', 'cycleDays': 7})
    c.d.execute_script("arguments[0].value = '2030-05-10'; arguments[1].value = '2030-05-01'",
                       form.find_element(By.NAME, 'startDate'), form.find_element(By.NAME, 'endDate'))
    form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    errors = c.one('dialog[open] .form-errors')
    assert '结束日期不能早于开始日期' in errors.text, errors.text
    c.fill(form, {'cycleDays': 0})
    form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    c.wait(lambda: '不能小于 1' in c.one('dialog[open] .form-errors').text, 'the range check')
    c.shot('checks-before-sending')
    assert api.ok('GET', '/activity', token=ctx['admin_token'])['total'] == before, 'a refused form was sent'
    # Fixed: the end date covers its whole day.
    c.fill(form, {'cycleDays': 7})
    c.d.execute_script("arguments[0].value = '2030-05-01'; arguments[1].value = '2030-05-10'",
                       form.find_element(By.NAME, 'startDate'), form.find_element(By.NAME, 'endDate'))
    code, text = c.save(form)
    assert code == 0, text
    rule = next(r for r in api.ok('GET', '/activity', token=ctx['admin_token'], query={'size': 0})['list']
                if r['ruleName'] == f'倒序规则 {RUN}')
    assert rule['endDate'].startswith('2030-05-10 23:59:59') and rule['startDate'].startswith('2030-05-01 00:00:00'), rule


def feedback_moved_to_handled(c, api, ctx):
    email = f'feedback-{RUN}@example.com'
    api.ok('POST', '/user/register', {'email': email, 'password': 'Reader-pass-1', 'password2': 'Reader-pass-1'})
    token = api.ok('POST', '/user/login', {'email': email, 'password': 'Reader-pass-1'})['token']
    content = f'第三页打不开 {RUN}'
    api.ok('POST', '/feedback', {'content': content}, token=token)
    admin_signed_in(c, ctx)
    c.screen('feedback')
    row = c.row_with(content)
    assert '未处理' in row.text, row.text
    c.clear_answers()
    row.find_element(By.CSS_SELECTOR, 'button.move-2').click()
    assert c.answer('main')[0] == 0
    row = c.wait(lambda: next((r for r in c.rows() if content in r.text and '处理中' in r.text), None), 'in hand')
    c.clear_answers()
    row.find_element(By.CSS_SELECTOR, 'button.move-3').click()
    assert c.answer('main')[0] == 0
    row = c.wait(lambda: next((r for r in c.rows() if content in r.text and '已处理' in r.text), None), 'handled')
    listed = api.ok('GET', '/feedback', token=ctx['admin_token'], query={'status': 3})['list']
    assert any(f['content'] == content for f in listed), listed
    # The filter by handling state, through the URL.
    form = c.one('main form.filters')
    Select(form.find_element(By.NAME, 'status')).select_by_value('3')
    rows = c.after(lambda: form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click())
    assert c.params().get('status') == '3' and any(content in r for r in rows), rows
    c.shot('feedback-handled')


def reader_found_by_email_with_ledger(c, api, ctx):
    email = f'ledger-{RUN}@example.com'
    api.ok('POST', '/user/register', {'email': email, 'password': 'Reader-pass-1', 'password2': 'Reader-pass-1'})
    user = int(mysql(f"SELECT id FROM users WHERE email = '{email}' AND deleted_at IS NULL", DATABASE).strip())
    mysql(f"UPDATE users SET points = 35 WHERE id = {user};"
          "INSERT INTO user_points_logs (user_id, change_type, points_change, related_order_id, description, created_at) VALUES "
          f"({user}, 2, 50, 0, '签到奖励', UTC_TIMESTAMP() - INTERVAL 1 DAY), "
          f"({user}, 1, -15, 0, '购买章节：浏览器一章', UTC_TIMESTAMP());", DATABASE)
    admin_signed_in(c, ctx)
    c.screen('readers')
    c.shot('readers')
    form = c.one('main form.filters')
    c.fill(form, {'keyword': email[:14]})
    rows = c.after(lambda: form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click())
    assert len(rows) == 1 and email in rows[0] and '35' in rows[0], rows
    c.one('main .list a.reader-link').click()
    facts = c.one('main dl.facts')
    c.wait(lambda: email in facts.text, 'the reader\'s profile')
    ledger = c.shown_rows('main .list.ledger')
    assert len(ledger) == 2 and '-15' in ledger[0] and '购买章节：浏览器一章' in ledger[0] and '+50' in ledger[1], ledger
    assert c.params().get('id') == str(user)
    c.shot('reader')


def dashboard_drawn_from_known_rows(c, api, ctx):
    # Two days ago: 4 purchases of 10 points of one book; three days ago: 3 sign-ins paying 5 and
    # one watched ad paying 7. No other scenario writes purchases, sign-ins or the ledger on those
    # days.
    book = ctx['admin_book']['id']
    users = [int(x) for x in mysql("SELECT id FROM users ORDER BY id LIMIT 4", DATABASE).split()]
    rows = []
    for n, user in enumerate(users):
        rows.append(f"({user}, {book}, {900000 + n}, 10, UTC_TIMESTAMP() - INTERVAL 2 DAY)")
    mysql("INSERT INTO user_chapter_purchases (user_id, book_id, chapter_id, points_used, purchase_time) VALUES "
          + ', '.join(rows) + ';'
          "INSERT INTO user_points_logs (user_id, change_type, points_change, description, created_at) VALUES "
          + ', '.join(f"({u}, 1, -10, '购买章节：x', UTC_TIMESTAMP() - INTERVAL 2 DAY)" for u in users) + ', '
          + ', '.join(f"({u}, 2, 5, '签到奖励', UTC_TIMESTAMP() - INTERVAL 3 DAY)" for u in users[:3])
          + f", ({users[0]}, 2, 7, '观看广告奖励', UTC_TIMESTAMP() - INTERVAL 3 DAY);"
          "INSERT INTO user_sign_in_logs (user_id, rule_id, sign_in_date, quantity, created_at) VALUES "
          + ', '.join(f"({u}, 1, UTC_TIMESTAMP() - INTERVAL 3 DAY, 5, UTC_TIMESTAMP())" for u in users[:3]) + ';',
          DATABASE)
    bought_on, signed_on = (mysql(f"SELECT DATE(UTC_TIMESTAMP() - INTERVAL {n} DAY)").strip() for n in (2, 3))
    admin_signed_in(c, ctx)
    c.one('nav.nav a[href="#/dashboard"]').click()
    body = c.one('main .dashboard-body[data-shown-at]')
    figure = lambda key: int(c.one(f'main .figure-card[data-figure="{key}"] .value').text)
    assert figure('purchases') == 4 and figure('signIns') == 3 and figure('pointsByAds') == 7, body.text
    c.wait(lambda: len(c.d.find_elements(By.CSS_SELECTOR, 'main figure.chart[data-drawn="7"] canvas')) == 3, 'three charts')
    c.one('main details.daily-table summary').click()
    cell = lambda day, key: c.one(f'main tr[data-day="{day}"] td[data-figure="{key}"]').text
    assert cell(bought_on, 'purchases') == '4' and cell(bought_on, 'pointsSpent') == '40', body.text
    assert cell(signed_on, 'signIns') == '3' and cell(signed_on, 'pointsBySignIn') == '15', body.text
    assert cell(signed_on, 'pointsByAds') == '7', body.text
    top = c.one('main .top-books')
    assert ctx['admin_book']['title'] in top.text and '4' in top.text, top.text
    c.shot('dashboard')
    # Thirty days, by its button: the URL holds the range.
    c.one('main button.range[data-days="30"]').click()
    c.wait(lambda: c.params().get('days') == '30' and
           c.d.find_elements(By.CSS_SELECTOR, 'main figure.chart[data-drawn="30"]'), 'thirty days')
    c.d.back()
    c.wait(lambda: c.d.find_elements(By.CSS_SELECTOR, 'main figure.chart[data-drawn="7"]'), 'Back to seven days')


def settings_and_password(c, api, ctx):
    # The setting saved must exist (saving never makes a row); deployments hold it.
    mysql("INSERT IGNORE INTO `system` (`key`, `value`) VALUES ('version', "
          "'{\"ios\":{\"version\":\"3.0.0\",\"minVersion\":\"2.0.0\",\"url\":\"\",\"note\":\"\"},"
          "\"android\":{\"version\":\"3.0.0\",\"minVersion\":\"2.0.0\",\"url\":\"\",\"note\":\"\"}}')", DATABASE)
    admin_signed_in(c, ctx)
    c.one('nav.nav a[href="#/settings"]').click()
    form = c.one('main form.settings')
    c.fill(form, {'ios_version': '3.1.0', 'ios_minVersion': '3.2.0', 'android_version': '3.1.1', 'android_minVersion': '3.0.0',
                  'ios_url': 'https://apps.example/ios', 'android_url': 'https://apps.example/a.apk'})
    form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    assert '最低版本不能高于最新版本' in c.one('main .form-errors').text
    c.fill(form, {'ios_minVersion': '3.0.0'})
    code, text = c.submit(form)
    assert code == 0, text
    version = api.ok('GET', '/system/version')
    assert version['ios']['version'] == '3.1.0' and version['android']['minVersion'] == '3.0.0', version
    c.shot('settings')

    c.one('nav.nav a[href="#/password"]').click()
    form = c.one('main form')
    new = ctx['admin_password'] + 'x'
    c.fill(form, {'oldPass': ctx['admin_password'], 'newPass': new, 'newPass2': new + 'y'})
    form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
    assert '不一致' in c.one('main .form-errors').text
    c.fill(form, {'newPass2': new})
    code, text = c.submit(form)
    assert code == 0, text
    c.shot('password')
    api.ok('POST', '/admin/login', {'username': 'admin', 'password': new})
    # Back to the password the other scenarios use.
    token = api.ok('POST', '/admin/login', {'username': 'admin', 'password': new})['token']
    api.ok('POST', '/admin/editPass', {'oldPass': new, 'newPass': ctx['admin_password']}, token=token)
    # A changed password ends every earlier token of the account: the scenarios after this one
    # take a new one.
    earlier = ctx['admin_token']
    assert api.call('GET', '/admin/info', token=earlier)['code'] == 3
    ctx['admin_token'] = api.ok('POST', '/admin/login', {'username': 'admin',
                                                         'password': ctx['admin_password']})['token']


def author_dashboard_with_own_figures(c, api, ctx):
    author = ctx['console_author']
    c.sign_out_here()
    code, text = c.sign_in('author', author['email'], AUTHOR_PASSWORD)
    assert code == 0, text
    c.one('nav.nav a[href="#/author-dashboard"]').click()
    rows = c.shown_rows()
    summary = c.one('main .author-summary')
    c.wait(lambda: author['pen_name'] in summary.text, 'the author\'s figures')
    figures = api.ok('GET', '/dashboard/author', token=api.ok('POST', '/author/login', {
        'email': author['email'], 'password': AUTHOR_PASSWORD})['token'])
    assert int(c.one('main .figure-card[data-figure="books"] .value').text) == figures['books'] >= 3, figures
    assert int(c.one('main .figure-card[data-figure="purchases"] .value').text) == figures['purchases']
    assert len(rows) == min(10, figures['books']), rows
    c.shot('author-dashboard')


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
             books_sorted_by_header_filtered_by_picker_and_deep_linked, deleting_a_book_says_its_chapters_go,
             checks_before_sending, feedback_moved_to_handled, reader_found_by_email_with_ledger,
             dashboard_drawn_from_known_rows, settings_and_password, author_dashboard_with_own_figures,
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
