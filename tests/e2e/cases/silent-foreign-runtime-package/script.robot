# Tests that a silent update whose payload has no runtime package starts no
# vcredist_x86.exe found in the installation folder and still ends with 0.
start /S
watch-exit 60000
