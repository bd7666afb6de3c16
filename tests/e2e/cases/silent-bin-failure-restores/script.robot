# A silent run retries the held library for 30 seconds, then cancels: below
# bin that ends the update, and the run puts the previous version back.
start /S "/LOG=C:\robot\log.txt"
watch-exit 90000
