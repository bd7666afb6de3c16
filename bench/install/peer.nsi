; The installation benchmark's peer: an uncompressed installer that writes
; the payload folder, run silently with /S /D=<folder>. The folder is passed
; in by makensis -DPAYLOAD=<folder> -DOUTFILE=<exe>.
; No CRC check of the own image and no saved file times: the Updater neither
; reads its image back nor sets file times, so both do the same work.
Name "peer"
OutFile "${OUTFILE}"
SetCompress off
CRCCheck off
SetDateSave off
RequestExecutionLevel user
SilentInstall silent
InstallDir "C:\Programme\Kalmtor"

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/*"
SectionEnd
