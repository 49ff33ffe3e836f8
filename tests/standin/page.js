// The stand-in file-request page. It keeps the markup and states that our
// upload automation reads (upload block: empty, uploading, finished; queue
// rows with names and progress; the Upload button; the sender name; dialogs;
// the Add control with its menu; the file inputs; dropping) and really sends
// the queued files to its server, in chunks, when Upload is pressed.
//
// Scenario switches in the query string:
//   expired          every upload block hidden, an "expired link" text shown
//   noinput          no file input for files (only the folder one)
//   noname           no sender-name field
//   nochooser        the upload menu's entries open no file chooser
//   directchooser    the Add control opens the file chooser itself (no menu)
//   menudelay=MS     the upload menu appears MS milliseconds after Add
//   slow=MS          small chunks, with a pause of MS milliseconds after each
//   chunk=BYTES      chunk size (default 1 MiB; 64 KiB with slow)
//   stall=P          sending stops for good at P percent of each file
//   ignoreclicks=N   the first N presses of Upload do nothing (ignorefirst = 1)
//   dialog=TEXT      a visible dialog with TEXT from the start
//   dialogat=upload  ...shown only once the upload starts instead
//   hiddenfirst      a first Upload button with no layout box, then the real one
//   hiddenonly       the only Upload button has no layout box
//   baronly          while sending, only the progress bar moves; the row's text stays
//   truncate         long names are listed cut in the middle with "…"
//   deafinput        the file input's files are ignored (a drop still works)
//   alertload        an alert while the page is still loading
//   alertevery=MS    an alert every MS milliseconds from the start
//   alert=MS         an alert MS milliseconds after the upload starts
//   freeze=MS        MS milliseconds after the upload starts, a script that never ends
//   leave=MS         MS milliseconds after the upload starts, the page goes elsewhere
//   guard            while sending, leaving the page asks first (leave-page dialog)
//   consent=MS       MS milliseconds (blank: 1500) after the page is ready, a
//                    cookie-consent dialog over a dark overlay that catches
//                    every mouse event, until "Aceitar" is pressed
//   noaccept         ...the consent dialog has no accept button and stays
(() => {
  'use strict';
  const q = new URLSearchParams(location.search);
  const on = key => q.has(key) && q.get(key) !== '0';
  const num = (key, fallback) => (q.has(key) && q.get(key) !== '' ? Number(q.get(key)) : fallback);
  const $ = s => document.querySelector(s);

  // --- the page's own dialogs -----------------------------------------------
  if (on('alertload')) alert('Bem-vindo à solicitação de arquivos');
  if (q.has('alertevery')) {
    setInterval(() => alert('Lembrete: sua sessão continua aberta'), num('alertevery', 1000));
  }
  const afterStart = () => {
    if (q.has('alert')) setTimeout(() => alert('Conexão lenta detectada'), num('alert', 0));
    if (q.has('freeze')) setTimeout(() => { for (;;) {} }, num('freeze', 0));
    if (q.has('leave')) setTimeout(() => { location.href = '/_standin/outra-pagina'; }, num('leave', 0));
    if (on('guard')) {
      window.addEventListener('beforeunload', ev => { ev.preventDefault(); ev.returnValue = 'Envio em andamento'; });
    }
  };

  const empty = $('.content-upload-block.block-empty');
  const uploading = $('.content-upload-block.block-uploading');
  const finished = $('.content-upload-block.block-finished');
  const list = $('.fr-list');
  const actions = $('.action-block');
  const menu = $('.fr-upload-menu');
  const fileInput = $('#fileInput');
  const folderInput = $('#folderInput');

  const slowMs = num('slow', 0);
  const chunkSize = num('chunk', slowMs > 0 ? 64 * 1024 : 1024 * 1024);
  const stallAt = q.has('stall') ? num('stall', 0) : null;
  let clicksToIgnore = num('ignoreclicks', on('ignorefirst') ? 1 : 0);

  const rows = [];  // {file, row, status, bar}
  let started = false;

  const show = (el, visible) => el.classList.toggle('hidden', !visible);
  const human = n => {
    if (n < 1024) return n + ' B';
    const units = 'KMGTPE';
    let u = -1, v = n;
    do { v /= 1024; u++; } while (v >= 1024 && u < units.length - 1);
    return v.toFixed(1) + ' ' + units[u] + 'B';
  };
  const shown = name => (on('truncate') && name.length > 24 ? name.slice(0, 12) + '…' + name.slice(-9) : name);
  const sleep = ms => new Promise(r => setTimeout(r, ms));

  // --- scenarios fixed at load ---------------------------------------------
  const makeButton = (extraStyle) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'mega-button fr-upload';
    b.textContent = 'Upload';
    if (extraStyle) b.style.cssText = extraStyle;
    return b;
  };
  if (on('hiddenfirst')) actions.appendChild(makeButton('display:none'));
  const uploadButton = actions.appendChild(makeButton(on('hiddenonly') ? 'display:none' : ''));

  if (on('expired')) {
    [empty, uploading, finished].forEach(b => show(b, false));
    show($('.fr-expired'), true);
  }
  if (on('noinput')) fileInput.remove();
  if (on('noname')) $('.fr-name-label').remove();

  const dialogText = q.get('dialog');
  const showDialog = () => {
    if (!dialogText || document.querySelector('.fr-dialog-shown')) return;
    const d = document.createElement('div');
    d.className = 'mega-dialog fr-dialog-shown';
    d.textContent = dialogText;
    document.body.appendChild(d);
  };
  if (dialogText && q.get('dialogat') !== 'upload') showDialog();

  // A first visit's cookie consent: a dark overlay over the whole page that
  // catches every mouse event, and a dialog above it.
  const showConsent = () => {
    const overlay = document.createElement('div');
    overlay.className = 'consent-overlay';
    const dialog = document.createElement('div');
    dialog.className = 'consent-dialog';
    dialog.setAttribute('role', 'dialog');
    const text = document.createElement('p');
    text.textContent = 'Usamos cookies para melhorar sua experiência.';
    const settings = document.createElement('button');
    settings.type = 'button';
    settings.textContent = 'Configurar';
    dialog.append(text, settings);
    if (!on('noaccept')) {
      const accept = document.createElement('button');
      accept.type = 'button';
      accept.textContent = 'Aceitar todos';
      accept.addEventListener('click', () => { overlay.remove(); dialog.remove(); });
      dialog.append(accept);
    }
    document.body.append(overlay, dialog);
  };
  if (q.has('consent')) setTimeout(showConsent, num('consent', 1500));

  // --- the queue ------------------------------------------------------------
  function addFiles(files) {
    if (started) return;
    for (const file of Array.from(files || [])) {
      const dup = rows.some(r => r.file.name === file.name && r.file.size === file.size &&
                                 r.file.lastModified === file.lastModified);
      if (dup) continue;
      const row = document.createElement('div');
      row.className = 'block-uploading-item';
      const name = document.createElement('span');
      name.className = 'item-name';
      name.title = file.name;
      name.textContent = shown(file.name);
      const size = document.createElement('span');
      size.className = 'item-size';
      size.textContent = human(file.size);
      const status = document.createElement('span');
      status.className = 'item-status';
      status.textContent = 'Na fila';
      const track = document.createElement('div');
      track.className = 'item-progress';
      const bar = document.createElement('div');
      bar.className = 'item-progress-bar';
      bar.style.width = '0%';
      track.appendChild(bar);
      row.append(name, size, status, track);
      list.appendChild(row);
      rows.push({file, row, status, bar});
    }
    if (rows.length > 0 && !on('expired')) {
      show(empty, false);
      show(uploading, true);
    }
  }

  for (const input of [fileInput, folderInput]) {
    input.addEventListener('change', () => {
      if (on('deafinput') && input === fileInput) return;
      addFiles(input.files);
    });
  }

  // --- Add control, menu and chooser ------------------------------------------
  const openChooser = input => { if (!on('nochooser') && input.isConnected) input.click(); };
  const onAdd = ev => {
    ev.stopPropagation();
    if (on('directchooser')) { openChooser(fileInput); return; }
    const delay = num('menudelay', 0);
    if (delay > 0) setTimeout(() => show(menu, true), delay); else show(menu, true);
  };
  $('.fr-add').addEventListener('click', onAdd);
  $('.fr-add-more').addEventListener('click', onAdd);
  $('.fr-menu-file').addEventListener('click', ev => { ev.stopPropagation(); show(menu, false); openChooser(fileInput); });
  $('.fr-menu-folder').addEventListener('click', ev => { ev.stopPropagation(); show(menu, false); openChooser(folderInput); });
  document.addEventListener('click', () => show(menu, false));

  // --- dropping anywhere on the page ----------------------------------------
  document.addEventListener('dragenter', ev => { ev.preventDefault(); empty.classList.add('drag-over'); });
  document.addEventListener('dragover', ev => { ev.preventDefault(); ev.dataTransfer.dropEffect = 'copy'; });
  document.addEventListener('dragleave', () => empty.classList.remove('drag-over'));
  document.addEventListener('drop', ev => {
    ev.preventDefault();
    empty.classList.remove('drag-over');
    addFiles(ev.dataTransfer && ev.dataTransfer.files);
  });

  // --- sending --------------------------------------------------------------
  const post = async (url, body) => {
    const res = await fetch(url, {method: 'POST', body});
    if (!res.ok) throw new Error('HTTP ' + res.status);
    return res.json();
  };
  // One chunk through XHR, for progress while its bytes go.
  const sendChunk = (url, blob, onBytes) => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.upload.onprogress = ev => onBytes(ev.loaded);
    xhr.onload = () => (xhr.status === 200 ? resolve() : reject(new Error('HTTP ' + xhr.status)));
    xhr.onerror = () => reject(new Error('falha de rede'));
    xhr.send(blob);
  });

  function progress(r, done) {
    const size = r.file.size;
    const pct = size > 0 ? (100 * done) / size : 100;
    r.bar.style.width = pct.toFixed(2) + '%';
    if (!on('baronly')) r.status.textContent = Math.floor(pct) + '% · ' + human(done) + ' de ' + human(size);
  }

  async function sendFile(r, sender) {
    const f = r.file;
    const params = new URLSearchParams({name: f.name, size: String(f.size), sender});
    const {id} = await post('/_upload/start?' + params);
    r.status.textContent = on('baronly') ? 'Enviando...' : '0% · 0 B de ' + human(f.size);
    let offset = 0;
    while (offset < f.size) {
      if (stallAt !== null && offset >= (stallAt * f.size) / 100) await new Promise(() => {});
      const end = Math.min(offset + chunkSize, f.size);
      const base = offset;
      await sendChunk('/_upload/chunk?id=' + id + '&offset=' + offset, f.slice(offset, end),
                      n => progress(r, base + n));
      offset = end;
      progress(r, offset);
      if (slowMs > 0) await sleep(slowMs);
    }
    if (stallAt !== null && stallAt >= 100) await new Promise(() => {});
    await post('/_upload/finish?id=' + id);
    r.status.textContent = 'Concluído';
    r.bar.style.width = '100%';
  }

  async function sendAll() {
    const nameField = $('#frUName');
    const sender = nameField ? nameField.value : '';
    try {
      for (const r of rows) await sendFile(r, sender);
    } catch (e) {
      for (const r of rows) if (r.status.textContent !== 'Concluído') r.status.textContent = 'Erro: ' + e.message;
      return;
    }
    // Only now has the server every byte.
    const total = rows.reduce((n, r) => n + r.file.size, 0);
    $('.fr-finished-text').textContent = rows.length + ' arquivo(s) enviado(s), ' + human(total) +
        (sender ? '. Obrigado, ' + sender + '!' : '.');
    show(uploading, false);
    show(finished, true);
  }

  uploadButton.addEventListener('click', () => {
    if (clicksToIgnore > 0) { clicksToIgnore--; return; }
    if (started || rows.length === 0) return;
    started = true;
    actions.querySelectorAll('button').forEach(b => b.classList.add('hidden'));
    if (q.get('dialogat') === 'upload') showDialog();
    afterStart();
    sendAll();
  });
})();
