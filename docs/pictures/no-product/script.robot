# No product is installed: the registry error for the missing key, then the
# refusal.
start
wait-text "Registry Error" 30000
record
signal C:\robot\registry-error.ready
wait-file C:\robot\registry-error.taken 30000
click 1
wait-text "Kein Kalmtor-Programm" 10000
record
signal C:\robot\no-product.ready
wait-file C:\robot\no-product.taken 30000
click 1
wait-exit 15000
