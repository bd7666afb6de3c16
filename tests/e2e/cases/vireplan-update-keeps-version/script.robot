# The Vireplan update records its own value and leaves the full update's.
start /S
wait-exit 60000
