// The console page: the account list and the run's state, polled every second; the run's toggle; the
// live view of an account's browser, with the person's pointer, text and keys relayed to its page.
// Every text from the program goes in through textContent.
'use strict';

let csrf = '';
let running = false;
let live = null;  // {cacheId, path, viewOnly, frame, sending, pendingMove}
let shownAccounts = '';  // the list as last drawn, so an unchanged list keeps its elements

function show(message) {
  document.getElementById('console-message').textContent = message || '';
}

async function post(path, body) {
  const answer = await fetch(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json', 'X-CSRF-Token': csrf},
    body: JSON.stringify(body || {}),
    credentials: 'same-origin',
  });
  if (answer.status === 401) location.reload();
  const reply = await answer.json().catch(() => ({}));
  return {ok: answer.ok, error: reply.error || '', reply};
}

function line(className, text) {
  const element = document.createElement('div');
  element.className = className;
  element.textContent = text;
  return element;
}

function button(text, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  element.addEventListener('click', action);
  return element;
}

function accountItem(account) {
  const item = document.createElement('li');
  item.setAttribute('data-account', account.cacheId);
  if (account.personNeeded) item.className = 'needs-person';
  item.appendChild(line('status', account.status));
  item.appendChild(line('nickname', account.nickname || account.cacheId));
  let figures = '今天已发 ' + (account.publishedToday || '0');
  if (account.nextPublication) figures += ' · 下次发布 ' + account.nextPublication;
  item.appendChild(line('detail', figures));
  if (account.personNeeded) item.appendChild(line('detail', '需要人工处理：' + account.personNeeded));
  if (account.lastFailure) item.appendChild(line('detail', '最近失败：' + account.lastFailure));
  if (account.browserOpen) item.appendChild(button('接管浏览器', () => openLiveView(account)));
  item.appendChild(button('登录此账号', async () => {
    const result = await post('/api/accounts/' + encodeURIComponent(account.cacheId) + '/login');
    show(result.ok ? '已打开账号的登录页' : result.error);
  }));
  return item;
}

function render(state) {
  csrf = state.csrf;
  running = state.running;
  document.getElementById('run-state').textContent = state.running ? '发布中' : '未运行';
  document.getElementById('run-toggle').textContent = state.running ? '停止' : '开始';
  document.getElementById('round-caption').textContent = state.roundCaption;
  const accounts = JSON.stringify(state.accounts);
  if (accounts === shownAccounts) return;
  shownAccounts = accounts;
  document.getElementById('accounts').replaceChildren(...state.accounts.map(accountItem));
}

async function poll() {
  try {
    const answer = await fetch('/api/state', {credentials: 'same-origin'});
    if (answer.status === 401) {
      location.reload();
      return;
    }
    if (answer.ok) render(await answer.json());
  } catch (e) {
    show('与控制台的连接中断，正在重试');
  }
  setTimeout(poll, 1000);
}

// --- the live view ---

function liveNote(text) {
  document.getElementById('live-view-note').textContent = text;
}

async function openLiveView(account) {
  const path = '/api/accounts/' + encodeURIComponent(account.cacheId) + '/live-view';
  const result = await post(path);
  if (!result.ok) {
    show(result.error);
    return;
  }
  live = {cacheId: account.cacheId, path, viewOnly: result.reply.viewOnly, frame: 0, sending: Promise.resolve(),
          pendingMove: null};
  document.getElementById('live-view-title').textContent = account.nickname || account.cacheId;
  liveNote(live.viewOnly ? '只能查看' : '');
  document.getElementById('live-view-panel').hidden = false;
  if (!live.viewOnly) document.getElementById('live-view-keys').focus();
  fetchFrames(live);
}

async function fetchFrames(view) {
  const image = document.getElementById('live-view');
  while (live === view) {
    let answer;
    try {
      answer = await fetch(view.path + '/frame?after=' + view.frame, {credentials: 'same-origin'});
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      continue;
    }
    if (live !== view) return;
    if (answer.status === 410) {
      endLiveView('画面已结束（浏览器已关闭）');
      return;
    }
    // A page that does not change sends no frames: whether it may be used is told with every answer.
    const viewOnly = answer.headers.get('X-View-Only');
    if (viewOnly !== null && (viewOnly === '1') !== view.viewOnly) {
      view.viewOnly = viewOnly === '1';
      liveNote(view.viewOnly ? '只能查看' : '');
    }
    if (answer.status === 204) continue;
    if (answer.status !== 200) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      continue;
    }
    view.frame = Number(answer.headers.get('X-Frame-Number')) || view.frame;
    const picture = URL.createObjectURL(await answer.blob());
    const old = image.src;
    image.src = picture;
    if (old.startsWith('blob:')) URL.revokeObjectURL(old);
  }
}

function endLiveView(message) {
  live = null;
  document.getElementById('live-view-panel').hidden = true;
  show(message || '');
}

// Inputs go out one after another, so a release never overtakes the moves of its drag; moves waiting
// to go out are folded into the newest.
function relay(input) {
  const view = live;
  if (!view || view.viewOnly) return;
  if (input.kind === 'pointer' && input.action === 'move') {
    const waiting = view.pendingMove !== null;
    view.pendingMove = input;
    if (waiting) return;
    view.sending = view.sending.then(() => {
      const move = view.pendingMove;
      view.pendingMove = null;
      return send(view, move);
    });
    return;
  }
  view.sending = view.sending.then(() => send(view, input));
}

async function send(view, input) {
  const result = await post(view.path + '/input', input).catch(() => ({ok: false, error: '输入未能送达'}));
  if (!result.ok && live === view) liveNote(result.error);
}

function pictureAt(event) {
  const image = document.getElementById('live-view');
  const box = image.getBoundingClientRect();
  const scaleX = image.naturalWidth / (box.width || 1);
  const scaleY = image.naturalHeight / (box.height || 1);
  return {x: (event.clientX - box.left) * scaleX, y: (event.clientY - box.top) * scaleY};
}

function pointer(action, event) {
  const at = pictureAt(event);
  relay({kind: 'pointer', action, x: at.x, y: at.y, touch: event.pointerType === 'touch'});
}

const kKeys = new Set(['Enter', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
                       'Delete', 'Escape', 'Home', 'End']);

function wireLiveView() {
  const image = document.getElementById('live-view');
  let pressed = false;
  image.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    pressed = true;
    image.setPointerCapture(event.pointerId);
    pointer('press', event);
  });
  image.addEventListener('pointermove', (event) => {
    if (pressed) pointer('move', event);
  });
  const release = (event) => {
    if (!pressed) return;
    pressed = false;
    pointer('release', event);
    if (live && !live.viewOnly) document.getElementById('live-view-keys').focus();
  };
  image.addEventListener('pointerup', release);
  image.addEventListener('pointercancel', release);
  image.addEventListener('wheel', (event) => {
    event.preventDefault();
    const at = pictureAt(event);
    relay({kind: 'pointer', action: 'wheel', x: at.x, y: at.y, deltaX: event.deltaX, deltaY: event.deltaY});
  }, {passive: false});
  const keys = document.getElementById('live-view-keys');
  document.addEventListener('keydown', (event) => {
    if (!live || event.ctrlKey || event.metaKey || event.altKey) return;
    if (kKeys.has(event.key)) {
      event.preventDefault();
      relay({kind: 'key', key: event.key});
    } else if (event.key.length === 1 && event.target !== keys) {
      event.preventDefault();
      relay({kind: 'text', text: event.key});
    }
  });
  keys.addEventListener('input', () => {
    if (keys.value) relay({kind: 'text', text: keys.value});
    keys.value = '';
  });
  document.getElementById('live-view-close').addEventListener('click', async () => {
    const view = live;
    endLiveView('');
    if (view) await post(view.path + '/close');
  });
}

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('run-toggle').addEventListener('click', async () => {
    const result = await post(running ? '/api/run/stop' : '/api/run/start');
    show(result.ok ? '' : result.error);
  });
  document.getElementById('logout').addEventListener('click', async () => {
    await post('/api/logout');
    location.reload();
  });
  wireLiveView();
  poll();
});
