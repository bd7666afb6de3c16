; The installation benchmark's peer: an uncompressed installer that writes
; the payload folder into /D=<folder>. Started as a user starts it, it shows
; its progress page and closes by itself at the end; with /S it runs
; silently. The folder is passed in by makensis -DPAYLOAD=<folder>
; -DOUTFILE=<exe>.
; No saved file times: the Updater sets none. No CRC check of the own image
; unless -DCRCCHECK=on, nsis's default, which reads the whole installer back
; before it writes, as the Updater reads its payload back.
!ifndef CRCCHECK
  !define CRCCHECK off
!endif
Name "peer"
OutFile "${OUTFILE}"
SetCompress off
CRCCheck ${CRCCHECK}
SetDateSave off
RequestExecutionLevel user
AutoCloseWindow true
InstallDir "C:\Programme\Kalmtor"

Page instfiles

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/*"
SectionEnd
