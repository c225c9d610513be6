%files%
[files]
%list%
[file=folder]
%item-full-url%

