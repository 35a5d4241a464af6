// The add-video form of the practice platform: uploads the video with a live percentage, checks the
// title, takes a cover through its dialog, the description and both categories, and publishes.
(function () {
  'use strict';
  const FIRST_PAGE = '/mpfe/v3/main/first/page';
  const $ = (selector) => document.querySelector(selector);
  // The characters a title may have, as the page states them on its title input.
  const TITLE_MIN = parseInt($('.titleErrorInput').dataset.minChars, 10) || 1;
  const TITLE_MAX = parseInt($('.titleErrorInput').dataset.maxChars, 10) || 30;

  const categories = JSON.parse($('#categories').textContent);
  // How this load misbehaves, drawn by the server: {hiddenList, dialog: {step, kind}, publishClicks}.
  const faults = JSON.parse($('#page-faults').textContent);
  const state = {
    quotaLeft: parseInt($('strong').textContent, 10) || 0,
    video: null,        // {id, xhr, state}
    coverPending: null, // {id, state, url}
    cover: null,        // {id, url} once confirmed
    channel: null,      // first-level entry
    subEntries: [],
    category: null,     // second-level entry
    publishing: false,
  };

  // ---- video upload ----------------------------------------------------------------------------
  const videoInput = $('.video-input');
  const uploadStatus = $('.upload-status');
  const percent = $('.percent');
  const fill = $('.progress-fill');
  const tip = $('.upload-tip');

  function showTip(text, kind) {
    tip.className = 'upload-tip' + (kind ? ' ' + kind : '');
    tip.textContent = text;
  }

  function fileTitle(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  async function openUpload(kind, file) {
    const response = await fetch('/practice/api/uploads', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({kind: kind, name: file.name, size: file.size}),
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || '上传失败');
    return answer.id;
  }

  function sendBytes(id, file) {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', '/practice/api/uploads/' + encodeURIComponent(id));
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.send(file);
    return xhr;
  }

  // ---- dialogs ---------------------------------------------------------------------------------
  // The dialog fault: one alert or confirm right after one step. A confirm at the publish step that is
  // answered "cancel" leaves the video unpublished.
  const DIALOG_TEXTS = {
    loaded: '欢迎使用搜狐号，请遵守平台内容规范',
    file: '视频正在上传，请勿关闭页面',
    cover: '封面已更换，是否继续编辑？',
    publish: '确定要发布这个视频吗？',
  };
  let dialogShown = false;
  // Runs `then` with the dialog's answer (true without a dialog) once the step's dialog was handled.
  function afterStep(step, then) {
    if (!faults.dialog || faults.dialog.step !== step || dialogShown) {
      if (then) then(true);
      return;
    }
    dialogShown = true;
    setTimeout(() => {
      let answer = true;
      if (faults.dialog.kind === 'confirm') answer = window.confirm(DIALOG_TEXTS[step]);
      else window.alert(DIALOG_TEXTS[step]);
      if (then) then(answer);
    }, 0);
  }
  window.addEventListener('load', () => afterStep('loaded'));

  async function startVideo(file) {
    afterStep('file');
    if (state.quotaLeft <= 0) {
      showTip('今日发布次数已用完，明天再来吧', 'upload-fail');
      return;
    }
    if (state.video && state.video.xhr) state.video.xhr.abort();
    state.video = {id: null, xhr: null, state: 'waiting'};
    const upload = state.video;
    const title = $('.titleErrorInput');
    title.value = fileTitle(file.name);
    checkTitle();
    $('.file-name').textContent = file.name;
    uploadStatus.hidden = false;
    percent.hidden = false;
    percent.textContent = '0%';
    fill.style.width = '0%';
    showTip('');
    try {
      upload.id = await openUpload('video', file);
    } catch (error) {
      upload.state = 'failed';
      showTip(error.message, 'upload-fail');
      return;
    }
    if (state.video !== upload) return;
    upload.state = 'uploading';
    upload.xhr = sendBytes(upload.id, file);
    followVideo(upload);
  }

  async function followVideo(upload) {
    while (state.video === upload) {
      let status;
      try {
        const response = await fetch('/practice/api/uploads/' + encodeURIComponent(upload.id));
        status = await response.json();
      } catch (error) {
        status = null;
      }
      if (state.video !== upload) return;
      if (status) {
        upload.state = status.state;
        if (status.state === 'uploading' || status.state === 'waiting') {
          percent.textContent = status.percent + '%';
          fill.style.width = status.percent + '%';
        } else if (status.state === 'processing') {
          percent.textContent = '文件处理中...';
          fill.style.width = '100%';
        } else if (status.state === 'done') {
          percent.textContent = '';
          percent.hidden = true;
          showTip('视频上传成功！', 'upload-success');
          refreshPublishButton();
          return;
        } else {
          showTip('视频上传失败，请重新上传', 'upload-fail');
          refreshPublishButton();
          return;
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  }

  videoInput.addEventListener('change', () => {
    if (videoInput.files.length > 0) startVideo(videoInput.files[0]);
  });
  const dropZone = $('#drop-zone');
  dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('dragging');
  });
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) startVideo(event.dataTransfer.files[0]);
  });

  // ---- title -----------------------------------------------------------------------------------
  const titleInput = $('.titleErrorInput');
  function titleLength() {
    return Array.from(titleInput.value.trim()).length;
  }
  function titleValid() {
    const n = titleLength();
    return n >= Math.max(1, TITLE_MIN) && n <= TITLE_MAX;
  }
  // An empty title is not an error yet; one too short or too long is named below the input.
  function titleErrorText(n) {
    if (n > TITLE_MAX) return '标题不能超过' + TITLE_MAX + '个字';
    if (n > 0 && n < TITLE_MIN) return '标题不能少于' + TITLE_MIN + '个字';
    return '';
  }
  function checkTitle() {
    const n = titleLength();
    $('.title-count').textContent = n + '/' + TITLE_MAX;
    const error = titleErrorText(n);
    titleInput.classList.toggle('error', error !== '');
    $('.title-error').textContent = error;
    refreshPublishButton();
  }
  titleInput.addEventListener('input', checkTitle);
  titleInput.addEventListener('change', checkTitle);

  // ---- subtitles (optional, not published) ------------------------------------------------------
  const subtitleInput = $('.subtitle-input');
  subtitleInput.addEventListener('change', () => {
    $('.subtitle-name').textContent = subtitleInput.files.length > 0 ? subtitleInput.files[0].name : '';
  });

  // ---- cover dialog ----------------------------------------------------------------------------
  const mask = $('.dialog-mask');
  const coverInput = $('.cover-input');
  const dialogPreview = $('.dialog-preview');
  const dialogTip = $('.dialog-tip');

  $('.upload-file.mp-upload').addEventListener('click', () => {
    mask.hidden = false;
  });

  async function startCover(file) {
    const pending = {id: null, state: 'waiting', url: URL.createObjectURL(file)};
    state.coverPending = pending;
    dialogPreview.src = pending.url;
    dialogPreview.hidden = false;
    dialogTip.textContent = '封面上传中...';
    try {
      pending.id = await openUpload('cover', file);
      const xhr = sendBytes(pending.id, file);
      await new Promise((resolve) => xhr.addEventListener('loadend', resolve));
      const response = await fetch('/practice/api/uploads/' + encodeURIComponent(pending.id));
      const status = await response.json();
      pending.state = status.state;
    } catch (error) {
      pending.state = 'failed';
    }
    if (state.coverPending === pending) {
      dialogTip.textContent = pending.state === 'done' ? '封面已上传' : '封面上传失败，请重新选择';
    }
    if (state.cover && state.cover.pending === pending) applyCover(pending);
  }

  function applyCover(pending) {
    if (pending.state !== 'done') {
      state.cover = null;
      $('.cover-preview').hidden = true;
    } else {
      state.cover = {id: pending.id, url: pending.url, pending: pending};
      $('.cover-preview').src = pending.url;
      $('.cover-preview').hidden = false;
    }
    refreshPublishButton();
  }

  coverInput.addEventListener('change', () => {
    if (coverInput.files.length > 0) startCover(coverInput.files[0]);
  });
  $('.cover-dialog .positive-button').addEventListener('click', () => {
    mask.hidden = true;
    afterStep('cover');
    const pending = state.coverPending;
    if (!pending) return;
    if (pending.state === 'done' || pending.state === 'failed') applyCover(pending);
    else state.cover = {id: null, url: pending.url, pending: pending};  // applied when its upload ends
  });
  $('.cover-dialog .cancel-button').addEventListener('click', () => {
    mask.hidden = true;
  });

  // ---- description -----------------------------------------------------------------------------
  const description = $('.abstract-main-textarea');
  description.addEventListener('input', () => refreshPublishButton());

  // ---- category drop-downs ---------------------------------------------------------------------
  // Both lists keep their entries in the page while closed (only invisible), so an entry can be
  // chosen by a click without opening its list first.
  const firstWrap = $('#first-level');
  const secondWrap = $('#second-level');

  function fillList(wrap, entries, onPick) {
    const ul = wrap.querySelector('ul');
    ul.replaceChildren();
    entries.forEach((entry, index) => {
      const li = document.createElement('li');
      li.textContent = entry.name;
      li.dataset.id = String(entry.id);
      li.addEventListener('click', (event) => {
        event.stopPropagation();
        ul.querySelectorAll('li.selected').forEach((other) => other.classList.remove('selected'));
        li.classList.add('selected');
        wrap.querySelector('.select-box').textContent = entry.name;
        closeLists();
        onPick(entry, index);
      });
      ul.appendChild(li);
    });
  }

  // The hidden-list fault: a closed list is taken out of the layout (display:none) until opened.
  function closeLists() {
    document.querySelectorAll('.select-list').forEach((list) => {
      list.classList.add('closed');
      list.classList.remove('open');
      if (faults.hiddenList) list.style.display = 'none';
    });
  }

  function toggleList(wrap) {
    const list = wrap.querySelector('.select-list');
    const opening = list.classList.contains('closed');
    closeLists();
    if (opening) {
      list.classList.remove('closed');
      list.classList.add('open');
      list.style.display = '';
    }
  }

  firstWrap.querySelector('.select-box').addEventListener('click', (event) => {
    event.stopPropagation();
    toggleList(firstWrap);
  });
  secondWrap.querySelector('.select-box').addEventListener('click', (event) => {
    event.stopPropagation();
    if (state.subEntries.length > 0) toggleList(secondWrap);
  });
  document.addEventListener('click', closeLists);

  function pickChannel(entry) {
    state.channel = entry;
    state.category = null;
    state.subEntries = categories.second.filter((sub) => sub.channelId === entry.id);
    secondWrap.querySelector('.select-box').textContent =
      state.subEntries.length > 0 ? '请选择二级分类' : '该分类无二级分类';
    secondWrap.classList.toggle('disabled', state.subEntries.length === 0);
    fillList(secondWrap, state.subEntries, (sub) => {
      state.category = sub;
      refreshPublishButton();
    });
    refreshPublishButton();
  }
  fillList(firstWrap, categories.first, pickChannel);
  closeLists();

  // ---- publish ---------------------------------------------------------------------------------
  const publishButton = $('.publish-button');
  const publishError = $('.publish-error');

  function ready() {
    return !state.publishing && state.video !== null && state.video.state === 'done' && titleValid() &&
      state.cover !== null && state.cover.id !== null && description.value.trim() !== '' &&
      state.channel !== null && (state.subEntries.length === 0 || state.category !== null);
  }

  function refreshPublishButton() {
    publishButton.classList.toggle('active', ready());
  }
  // Values may also change without an input event (a script setting them); look again regularly.
  setInterval(() => {
    checkTitle();
  }, 250);

  // The publish-clicks fault: the clicks on the ready button before the Nth do nothing.
  let readyClicks = 0;
  publishButton.addEventListener('click', () => {
    if (!ready()) return;
    readyClicks += 1;
    if (faults.publishClicks > 0 && readyClicks < faults.publishClicks) return;
    afterStep('publish', (confirmed) => {
      if (confirmed && ready()) publish();
    });
  });

  async function publish() {
    state.publishing = true;
    refreshPublishButton();
    publishError.textContent = '';
    try {
      const response = await fetch('/practice/api/publish', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({
          video: state.video.id,
          cover: state.cover.id,
          title: titleInput.value.trim(),
          description: description.value,
          channelId: state.channel.id,
          categoryId: state.category ? state.category.id : 0,
        }),
      });
      const answer = await response.json().catch(() => ({}));
      if (response.ok) {
        const next = typeof answer.next === 'string' && answer.next.startsWith(FIRST_PAGE) ? answer.next : FIRST_PAGE;
        window.location.assign(next);
        return;
      }
      publishError.textContent = answer.error || '发布失败，请稍后再试';
    } catch (error) {
      publishError.textContent = '网络异常，发布失败';
    }
    state.publishing = false;
    refreshPublishButton();
  }

  // A file handed to an input before this script ran (the page was still loading) is taken now.
  if (videoInput.files.length > 0) startVideo(videoInput.files[0]);
  if (coverInput.files.length > 0) startCover(coverInput.files[0]);
  refreshPublishButton();
})();
