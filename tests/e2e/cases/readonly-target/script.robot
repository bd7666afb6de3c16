# A read-only target is replaced without a prompt; the new file is writable.
start
wait-exit 60000
