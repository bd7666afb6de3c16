# Tests that a public name taken first neither blocks the Updater nor
# passes for one: the update runs and ends with 0.
launch C:\robot\squatter.exe mutex Global\QuentaUpdate.Kalmtor 120
wait-file C:\robot\squatter-ready 10000
start /S
watch-exit 60000
