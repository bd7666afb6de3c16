# No installation: the silent run ends with 1605 and creates nothing where
# the entry points.
start /S
watch-exit 60000
