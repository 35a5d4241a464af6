// The login form: sends the password as JSON and shows the refusal where the page keeps it.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const form = document.getElementById('login-form');
  const error = document.getElementById('login-error');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    error.textContent = '';
    try {
      const answer = await fetch('/api/login', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({password: document.getElementById('password').value}),
        credentials: 'same-origin',
      });
      if (answer.ok) {
        location.reload();
        return;
      }
      const body = await answer.json().catch(() => ({}));
      error.textContent = body.error || ('登录失败（' + answer.status + '）');
    } catch (e) {
      error.textContent = '无法连接控制台';
    }
  });
});
