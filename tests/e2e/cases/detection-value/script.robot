# After exit code 0 the release's version is in the registry for a
# software-distribution tool's detection rule.
start /S
watch-exit 60000
