; An installer that takes /S (silent) and /D=FOLDER (the install folder,
; which must be the last argument), copies one file there and asks for a
; restart: exit code 3010.
Unicode true
Name "Product"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES\Product"
RequestExecutionLevel user

Page directory
Page instfiles

Section
  SetOutPath "$INSTDIR"
  File "payload.txt"
  SetErrorLevel 3010
SectionEnd
