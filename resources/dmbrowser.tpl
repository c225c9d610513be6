<!DOCTYPE html>
<html>
<head>
<meta charset=utf-8>
<title>KIV %folder%</title>
</head>
<body>
%up%
%files%
</body>
</html>
[up]
<p><a href="%parent-folder%">UP</a></p>
[nofiles]
<p>No files</p>
[files]
<ul>
%list%
</ul>
[file]
<li><a href="%item-url%">%item-name%</a> %item-size%%comment%</li>
[folder]
<li><a href="%item-url%">%item-name%/</a>%comment%</li>
[comment]
 - %item-comment%
[error-page]
<!DOCTYPE html>
<html>
<head>
<meta charset=utf-8>
<title>KIV</title>
</head>
<body>
%content%
</body>
</html>
[not found]
<h1>Not found</h1>
[overload]
<h1>Server too busy</h1>
<p>Please try again later.</p>
