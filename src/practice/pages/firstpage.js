// The first page of the practice platform: the account's publications, newest first.
(function () {
  'use strict';
  function sizeText(bytes) {
    if (bytes >= 1024 * 1024) return (bytes / 1024 / 1024).toFixed(1) + ' MB';
    if (bytes >= 1024) return (bytes / 1024).toFixed(1) + ' KB';
    return bytes + ' B';
  }
  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text;
    row.appendChild(td);
  }
  fetch('/practice/api/my-publications')
    .then((response) => response.json())
    .then((publications) => {
      const body = document.querySelector('.publications tbody');
      publications.reverse().forEach((p) => {
        const row = document.createElement('tr');
        row.className = 'publication';
        cell(row, p.title);
        cell(row, p.category ? p.channel + ' / ' + p.category : p.channel);
        cell(row, p.video.name + '（' + sizeText(p.video.size) + '）');
        cell(row, p.cover.name);
        cell(row, p.time);
        body.appendChild(row);
      });
      document.querySelector('.empty-list').hidden = publications.length > 0;
    })
    .catch(() => {
      document.querySelector('.empty-list').hidden = false;
    });
})();
