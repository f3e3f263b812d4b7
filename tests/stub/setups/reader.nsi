; A setup program that starts another program and ends at once, as
; installers that relaunch themselves and bootstrappers do. The second
; program (the probe in reader mode) keeps reading the unpacked files.
Unicode true
Name "Reader"
OutFile "${OUT}"
RequestExecutionLevel user
SilentInstall silent

Section
  Exec '"$EXEDIR\child.exe" --read-for=3000 --read-file=payload.txt --read-file=child.exe'
SectionEnd
