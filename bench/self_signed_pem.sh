#!/usr/bin/env bash
# Writes a fresh self-signed P-256 certificate for localhost and its key, in one file as the
# server loads it, to DIR/localhost.pem.
#
#   bench/self_signed_pem.sh DIR
set -euo pipefail
dir=$1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/key.pem" \
    -out "$dir/cert.pem" -subj /CN=localhost -days 30 2>/dev/null
cat "$dir/cert.pem" "$dir/key.pem" >"$dir/localhost.pem"
