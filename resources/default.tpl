<!DOCTYPE html>
<!-- {.comment|--><h1 style="color:#b00020;font:bold 1.4em sans-serif">WARNING: this template is only to be used with KIV 2.3 (and macros enabled)</h1><!--.} -->
<html lang="en">
<head>
<meta charset=UTF-8>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV %folder%</title>
<link rel="stylesheet" href="/~style.css">
<link rel="stylesheet" href="/~style.menu.css">
<style>{.$style.user.}</style>
<script>document.documentElement.className += ' js';</script>
</head>
<body>
<a class="skip" href="#files">{.!Skip to the files.}</a>
<header class="top">
<nav class="crumbs" aria-label="{.!Folders.}">{.breadcrumbs|{:<a href="%bread-url%">{.or|%bread-name%|{.!Home.}.}</a>:}.}</nav>
%loggedin%
{.if|{.get|can recur.}|{:<form class="search" method="get" action="." role="search">
<label class="sr" for="search">{.!Search.}</label>
<input type="search" id="search" name="search" value="{.?search.}" placeholder="{.!Search.}">
<button type="submit">{.!Search.}</button>
</form>:}.}
<details class="menu">
<summary>{.!menu.}</summary>
<ul>
%login-link%
{.if|{.get|can upload.}|{:<li><a href="~upload">{.!Upload.}</a></li>:}.}
{.if|%number%|{:<li><a href="{.get|url|tpl=list|sort=|rev=.}">{.!File list.}</a></li>:}.}
<li><a href="/">{.!Home.}</a></li>
</ul>
</details>
</header>
<main>
%folder-comment%
<div class="bar">
{.if|{.?search.}|{:<a class="up" href=".">&larr; {.!Back.}</a>:}|%up%.}
<p class="stats">{.!Folders.}: %number-folders% &middot; {.!Files.}: %number-files% &middot; %total-size%</p>
</div>
{.set|sortlink|{:<a class="sort{.if|{.=|{.?sort.}|$1.}| active.}" href="{.get|url|sort=$1|rev={.if|{.and|{.=|{.?sort.}|$1.}|{.not|{.?rev.}.}.}|1.}.}">$2<span aria-hidden="true">{.if|{.=|{.?sort.}|$1.}|{.if|{.?rev.}| &#9660;| &#9650;.}.}</span></a>:}.}
{.set|can-select|{.or|{.get|can delete.}|{.length|%archive%.}.}.}
<form id="files-form" method="post" action=".">
<table class="files{.if not|{.^can-select.}| no-select.}" id="files">
<thead>
<tr>
<th class="sel" scope="col"><span class="sr">{.!Selection.}</span></th>
<th scope="col">{.^sortlink|n|{.!Name.}.} <span class="by-ext">{.^sortlink|e|{.!Type.}.}</span></th>
<th class="num" scope="col">{.^sortlink|s|{.!Size.}.}</th>
<th class="time" scope="col">{.^sortlink|t|{.!Modified.}.}</th>
<th class="num hits" scope="col">{.^sortlink|d|{.!Hits.}.}</th>
</tr>
</thead>
<tbody>
%list%
{.if not|%number%|{:<tr><td class="empty" colspan="5">{.!No files.}</td></tr>:}.}
</tbody>
</table>
{.if|{.^can-select.}|{:<div class="actions">
<button type="button" class="js-only" id="select-all">{.!All.}</button>
{.if|{.get|can delete.}|{:<button type="submit" class="danger" id="delete-selected" name="action" value="delete" data-none="{.!Select the items to delete first..}" data-ask="{.!Delete the selected items?.}">{.!Delete selected.}</button>:}.}
%archive%
</div>:}.}
</form>
</main>
<footer class="foot">
<span class="brand">Kivario %version%</span>
<span>{.!Server time.}: %timestamp%</span>
<span>{.!Uptime.}: %uptime%</span>
</footer>
<script>
(function () {
  var form = document.getElementById('files-form');
  if (!form) return;
  function boxes(checkedOnly) {
    return form.querySelectorAll('input[name=selection]' + (checkedOnly ? ':checked' : ''));
  }
  var all = document.getElementById('select-all');
  if (all) all.onclick = function () {
    var list = boxes(false), on = boxes(true).length < list.length;
    for (var i = 0; i < list.length; i++) list[i].checked = on;
  };
  var del = document.getElementById('delete-selected');
  if (del) del.onclick = function () {
    if (!boxes(true).length) {
      alert(del.getAttribute('data-none'));
      return false;
    }
    return confirm(del.getAttribute('data-ask'));
  };
})();
</script>
</body>
</html>
<!-- Built in %build-time% s -->
[style.css|no log]
:root {
  color-scheme: light dark;
  --bg: #f5f6f8;
  --fg: #1b2129;
  --muted: #5a6472;
  --card: #ffffff;
  --line: #dde2e8;
  --accent: #1a62d6;
  --accent-fg: #ffffff;
  --danger: #b3261e;
  --new: #2e7d32;
  --radius: 8px;
  font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #13161a;
    --fg: #e4e8ec;
    --muted: #9ba5b2;
    --card: #1b1f25;
    --line: #2d333b;
    --accent: #5ea2ff;
    --accent-fg: #0b1320;
    --danger: #ff7b72;
    --new: #57ab5a;
  }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg); }
a { color: var(--accent); }
a:focus-visible, button:focus-visible, input:focus-visible, summary:focus-visible {
  outline: 3px solid var(--accent);
  outline-offset: 2px;
}
h1 { font-size: 1.4em; margin: 0 0 .6em; }
button {
  font: inherit;
  padding: .35em .9em;
  border: 1px solid var(--line);
  border-radius: var(--radius);
  background: var(--card);
  color: var(--fg);
  cursor: pointer;
}
button:hover { border-color: var(--accent); }
button.danger { color: var(--danger); }
.sr {
  position: absolute;
  width: 1px;
  height: 1px;
  overflow: hidden;
  clip: rect(0 0 0 0);
  white-space: nowrap;
}
.skip { position: absolute; left: -9999px; }
.skip:focus { left: 1em; top: 1em; z-index: 10; padding: .5em 1em; background: var(--card); }
.js-only { display: none; }
.js .js-only { display: inline-block; }
.top {
  display: flex;
  flex-wrap: wrap;
  align-items: center;
  gap: .6em 1em;
  padding: .7em 1.25em;
  background: var(--card);
  border-bottom: 1px solid var(--line);
}
.crumbs { flex: 1 1 16em; font-size: 1.1em; font-weight: 600; overflow-wrap: anywhere; }
.crumbs a { text-decoration: none; }
.crumbs a + a::before { content: "/"; margin: 0 .35em; color: var(--muted); font-weight: 400; }
.user { color: var(--muted); }
.user::before { content: "\1F464  "; }
.search { display: flex; gap: .4em; }
.search input {
  width: 14em;
  min-width: 0;
  padding: .35em .6em;
  font: inherit;
  color: inherit;
  background: var(--bg);
  border: 1px solid var(--line);
  border-radius: var(--radius);
}
main { max-width: 72em; margin: 0 auto; padding: 1em 1.25em 1.5em; }
.folder-comment {
  margin: 0 0 1em;
  padding: .6em 1em;
  background: var(--card);
  border-left: 4px solid var(--accent);
  border-radius: var(--radius);
}
.bar {
  display: flex;
  flex-wrap: wrap;
  justify-content: space-between;
  align-items: baseline;
  gap: .4em 1em;
  margin-bottom: .7em;
}
.up { text-decoration: none; }
.stats { margin: 0; color: var(--muted); }
.files {
  width: 100%;
  border-collapse: collapse;
  background: var(--card);
  border: 1px solid var(--line);
  border-radius: var(--radius);
}
.files th, .files td {
  padding: .45em .7em;
  text-align: left;
  vertical-align: top;
  border-bottom: 1px solid var(--line);
}
.files th { font-size: .9em; font-weight: 600; color: var(--muted); white-space: nowrap; }
.files th a { color: inherit; text-decoration: none; }
.files th a.active, .files th a:hover { color: var(--fg); }
.files .by-ext { font-weight: 400; }
.files tbody tr:hover { background: rgba(127, 127, 127, .08); }
.files .num { text-align: right; white-space: nowrap; }
.files .time { white-space: nowrap; }
.files .sel { width: 2em; padding-right: 0; }
.no-select .sel { display: none; }
.files .name a { text-decoration: none; overflow-wrap: anywhere; }
.files .name img { vertical-align: -2px; margin-right: .3em; }
.item-folder .name a { font-weight: 600; }
.files .empty { padding: 2em; text-align: center; color: var(--muted); }
.new {
  display: inline-block;
  margin-right: .4em;
  padding: 0 .4em;
  font-size: .7em;
  font-weight: 700;
  vertical-align: 2px;
  color: #ffffff;
  background: var(--new);
  border-radius: 4px;
}
.lock { margin-right: .3em; vertical-align: -2px; }
.comment, .in-folder { margin-top: .15em; font-size: .88em; color: var(--muted); }
.actions { display: flex; flex-wrap: wrap; gap: .5em; margin-top: .8em; }
.foot {
  display: flex;
  flex-wrap: wrap;
  gap: .2em 1.5em;
  max-width: 72em;
  margin: 0 auto;
  padding: .5em 1.25em 2em;
  font-size: .85em;
  color: var(--muted);
}
.brand { font-weight: 600; }
.panel {
  max-width: 40em;
  margin: 2.5em auto;
  padding: 1.5em 2em;
  background: var(--card);
  border: 1px solid var(--line);
  border-radius: var(--radius);
}
.upload-inputs { display: grid; gap: .5em; grid-template-columns: repeat(auto-fill, minmax(17em, 1fr)); }
.upload-inputs label { display: block; font-size: .9em; color: var(--muted); }
.hint { color: var(--muted); font-size: .9em; }
.results { padding-left: 1.2em; }
.results .failed { color: var(--danger); }
.transfers { list-style: none; margin: 0; padding: 0; }
.transfers li {
  margin-bottom: .5em;
  padding: .6em .8em;
  background: var(--card);
  border: 1px solid var(--line);
  border-radius: var(--radius);
}
.transfers progress { display: block; width: 100%; margin: .3em 0; }
.transfers .none { color: var(--muted); }
@media (max-width: 40em) {
  .top { padding: .6em .75em; }
  .search { flex: 1 1 100%; }
  .search input { flex: 1; width: auto; }
  main { padding: .75em .5em 1.25em; }
  .files .time, .files .hits { display: none; }
  .panel { margin: 1em .5em; padding: 1em; }
}
[style.menu.css|no log]
.menu { position: relative; }
.menu > summary {
  list-style: none;
  padding: .35em .9em;
  cursor: pointer;
  user-select: none;
  background: var(--card);
  border: 1px solid var(--line);
  border-radius: var(--radius);
}
.menu > summary::-webkit-details-marker { display: none; }
.menu > summary::after { content: " \25BE"; }
.menu[open] > summary { border-color: var(--accent); }
.menu > ul {
  position: absolute;
  right: 0;
  z-index: 5;
  min-width: 12em;
  margin: .3em 0 0;
  padding: .3em 0;
  list-style: none;
  background: var(--card);
  border: 1px solid var(--line);
  border-radius: var(--radius);
  box-shadow: 0 6px 18px rgba(0, 0, 0, .18);
}
.menu li a { display: block; padding: .45em 1em; color: var(--fg); text-decoration: none; }
.menu li a:hover, .menu li a:focus-visible { color: var(--accent-fg); background: var(--accent); }
[file=folder=link]
<tr class="item-%item-type%">
<td class="sel">{.if|%protected%{.=|%item-type%|link.}||{:{.$checkbox.}:}.}</td>
<td class="name">%new%%protected%<a href="%item-url%"><img src="%item-icon%" alt="" width="16" height="16">%item-name%</a>
{.if|{.?search.}|{:{.$in-folder.}:}.}
%comment%</td>
[+file]
<td class="num">%item-size%</td>
<td class="time">%item-modified%</td>
<td class="num hits">%item-dl-count%</td>
</tr>
[+folder]
<td class="num">{.!folder.}</td>
<td class="time">%item-modified%</td>
<td class="num hits">%item-dl-count%</td>
</tr>
[+link]
<td class="num">{.!link.}</td>
<td class="time"></td>
<td class="num hits"></td>
</tr>
[checkbox|private]
<input type="checkbox" name="selection" value="%item-url%" aria-label="%item-name%">
[in-folder|private]
{.123 if 2|<div class="in-folder">{.!item folder.} |{.breadcrumbs|{:<a href="%bread-url%">%bread-name%/</a>:}|from={.count substring|/|%folder%.}.}|</div>.}
[up|private]
<a class="up" href="%parent-folder%">&uarr; {.!Up.}</a>
[loggedin|private]
<span class="user" title="{.!Logged in as.}">%user%</span>
[login-link|private]
<li><a href="~login">{.!Login.}</a></li>
[folder-comment|private]
<div class="folder-comment">%item-comment%</div>
[newfile|private]
<span class="new">NEW</span>
[protected|private]
<img class="lock" src="/~img_lock" alt="{.!Protected.}" title="{.!Protected.}" width="16" height="16">
[comment|private]
<div class="comment">%item-comment%</div>
[archive|private]
<button type="submit" formaction="~folder.tar?recursive=1" title="{.!With nothing selected, the whole folder is archived..}">{.!Archive.}</button>
[error-page]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset=UTF-8>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV</title>
<style>
{.$style.css.}
{.$style.user.}
</style>
</head>
<body>
<main class="panel">
%content%
</main>
<footer class="foot">
<a href="/">{.!Home.}</a>
<span class="brand">Kivario %version%</span>
<span>{.!Server time.}: %timestamp%</span>
</footer>
</body>
</html>
[not found]
<h1>{.!Not found.}</h1>
<p>{.!The address you asked for does not exist here..}</p>
<p><a href="/">{.!Go to the home folder.}</a></p>
[overload]
<h1>{.!Server too busy.}</h1>
<p>{.!retry later.}</p>
[max contemp downloads]
<h1>{.!Download limit reached.}</h1>
<p>{.!max s dl msg.}</p>
<p>{.!retry later.}</p>
[unauthorized]
<h1>{.!Unauthorized.}</h1>
<p>{.!Either your user name and password do not match, or you are not permitted to access this resource..}</p>
[deny]
<h1>{.!Forbidden.}</h1>
<p>{.or|%reason%|{.!This resource is not accessible..}.}</p>
[ban]
<h1>{.!You are banned.}</h1>
<p>%reason%</p>
[upload]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset=UTF-8>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV {.!Upload.} %folder%</title>
<link rel="stylesheet" href="/~style.css">
<style>{.$style.user.}</style>
</head>
<body>
<main class="panel">
<h1>{.!Upload to.} %folder%</h1>
{.if|{.is substring|~upload-no-progress|%url%.}|{:<p class="hint">{.!progress advice.} <a href="~upload" target="_top">{.!Hide progress.}</a></p>:}|{:<p class="hint"><a href="~upload+progress" target="_top">{.!Show progress while uploading.}</a></p>:}.}
<form method="post" action="." enctype="multipart/form-data">
<div class="upload-inputs">
%upload-files%
</div>
<p><button type="submit">{.!Upload.}</button></p>
</form>
</main>
<footer class="foot">
<a href="." target="_top">{.!Back to the folder.}</a>
<span>{.!Free space.}: %diskfree%</span>
</footer>
</body>
</html>
[upload-file]
<label>{.!File.} %idx% <input type="file" name="fileupload%idx%" multiple></label>
[upload-results]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset=UTF-8>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV {.!Upload results.} %folder%</title>
<link rel="stylesheet" href="/~style.css">
<style>{.$style.user.}</style>
</head>
<body>
<main class="panel">
<h1>{.!Upload results.}</h1>
<ul class="results">
%uploaded-files%
</ul>
<p><a href="." target="_top">{.!Back to the folder.}</a></p>
</main>
</body>
</html>
[upload-success]
<li class="ok"><a href="%item-url%">%item-name%</a> &middot; %item-size% &middot; %speed% KB/s</li>
{.if|%user%|{:{.append|%folder-resource%/kiv.comments.txt|%item-name-raw%=uploaded by %user%
.}:}.}
[upload-failed]
<li class="failed">%item-name%: {.!%reason%.}</li>
[upload+progress]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset=UTF-8>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV {.!Upload.} %folder%</title>
<style>
body { display: flex; height: 100vh; margin: 0; }
iframe { height: 100%; border: 0; }
.progress-frame { width: 32%; border-right: 1px solid #8888; }
.upload-frame { flex: 1; }
@media (max-width: 40em) {
  body { flex-direction: column; }
  iframe { height: auto; }
  .progress-frame { width: auto; height: 35vh; border-right: 0; border-bottom: 1px solid #8888; }
}
</style>
</head>
<body>
<iframe class="progress-frame" src="/~progress" title="{.!Progress.}"></iframe>
<iframe class="upload-frame" name="upload" src="~upload-no-progress" title="{.!Upload.}"></iframe>
</body>
</html>
[progress]
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset=UTF-8>
<meta http-equiv="refresh" content="7">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KIV {.!Progress.}</title>
<link rel="stylesheet" href="/~style.css">
</head>
<body>
<main>
<h1>{.!Progress.}</h1>
<ul class="transfers" aria-live="polite">
%progress-files%
</ul>
</main>
</body>
</html>
[progress-nofiles]
<li class="none">{.!No file exchange in progress..}</li>
[progress-upload-file]
<li><b>{.!Uploading.}</b> %filename%
<progress max="%total-bytes%" value="%done-bytes%">%perc%%</progress>
%perc%% &middot; %done% / %total% &middot; %speed-kb% KB/s &middot; {.!Time left.} %time-left%</li>
[progress-download-file]
<li><b>{.!Downloading.}</b> %filename%
<progress max="%total-bytes%" value="%done-bytes%">%perc%%</progress>
%perc%% &middot; %done% / %total% &middot; %speed-kb% KB/s &middot; {.!Time left.} %time-left%</li>
[special:strings]
menu=Menu
max s dl msg=This server allows only a limited number of simultaneous downloads, and that number has been reached.
retry later=Please try again later.
progress advice=The panel beside this form shows how your uploads are going.
item folder=In
