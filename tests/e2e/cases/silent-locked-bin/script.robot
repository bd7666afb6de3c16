# A silent run retries the held file once a second for 30 seconds, then
# cancels: below bin that ends the update, and the run is undone. Nothing shows.
start /S "/LOG=C:\robot\Mein Log.txt"
watch-exit 90000
