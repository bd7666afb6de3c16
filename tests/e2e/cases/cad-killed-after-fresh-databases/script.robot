# A silent CAD update: the setup writes its fresh databases over the user's
# (set aside under dated names), then copies the program folder; the Updater
# is killed as soon as that folder appears, the fresh databases written.
start /S /LOG=C:\robot\first.log
wait-file "C:\Program Files\Kelvara GmbH\Vireplan4" 60000
kill
# The setup goes on alone and ends; then the next start, silent as well.
wait-file C:\robot\SetupVireplan4.exe.txt 60000
start /S /LOG=C:\robot\update.log
wait-exit 60000
