#!/usr/bin/env bash
# Load benchmark beside nginx serving the same bytes, 64 keep-alive connections (wrk): the page
# that SendContent assembles from a template with page variables and words, a static file from
# the content folder, and an embedded resource. Prints the rates and the ratios.
# Usage: bench/http_bench.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-10}
scripts/deps.sh bench
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/doc" "$work/www" "$work/ngx"

# A template of about 6 KiB with twenty page variables and twenty words, used many times.
{
  echo '<!DOCTYPE html><html><head><title>{var0}</title><link rel="stylesheet" href="/style.css"></head><body>'
  for r in $(seq 1 12); do
    echo "<div class=\"row\"><h2>[word$((r % 20))] {var$((r % 20))}</h2>"
    for i in $(seq 0 19); do printf '<span>{var%d} [word%d]</span>' "$i" "$i"; done
    echo '</div>'
  done
  echo '{MsgBox}{content}</body></html>'
} > "$work/doc/page.htm"

# A static file of 4 KiB in the content folder.
awk 'BEGIN { while (length(s) < 4096) s = s sprintf("line %03d of the static file, as it lies on disk\n", ++i)
             printf "%s", substr(s, 1, 4096) }' > "$work/doc/static.txt"

port=18180
build-bench/bin/quorvel_bench_server $port "$work/doc" > "$work/server.log" &
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$port/bench/" >/dev/null && break; sleep 0.1; done

# nginx serves the same bytes: the assembled page, the file, the resource.
curl -fs "http://127.0.0.1:$port/bench/" > "$work/www/page.html"
cp "$work/doc/static.txt" "$work/www/static.txt"
curl -fs "http://127.0.0.1:$port/style.css" > "$work/www/style.css"
cat > "$work/ngx/nginx.conf" <<NGX
worker_processes 2;
pid $work/nginx.pid;
error_log $work/ngx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/ngx; proxy_temp_path $work/ngx; fastcgi_temp_path $work/ngx;
  uwsgi_temp_path $work/ngx; scgi_temp_path $work/ngx;
  types { text/html html; text/plain txt; text/css css; }
  server { listen 127.0.0.1:$((port + 1)); root $work/www; }
}
NGX
nginx -c "$work/ngx/nginx.conf"
sleep 0.3

# A browser keeps its session cookie; so does the load.
cookie=$(curl -fsi "http://127.0.0.1:$port/bench/" | tr -d '\r' | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p')
rate() {  # requests per second of wrk against $1
  wrk -t2 -c64 -d"${secs}s" -H "Cookie: $cookie" "$1" | awk '/Requests\/sec/ {print $2}'
}
printf '%-28s %12s %12s %8s\n' "what (bytes)" "quorvel/s" "nginx/s" "ratio"
for pair in "bench/:page.html:assembled page" "static.txt:static.txt:static file" \
  "style.css:style.css:embedded resource"; do
  IFS=: read -r ours theirs label <<<"$pair"
  size=$(stat -c %s "$work/www/$theirs")
  q=$(rate "http://127.0.0.1:$port/$ours")
  n=$(rate "http://127.0.0.1:$((port + 1))/$theirs")
  printf '%-28s %12s %12s %8.2f\n' "$label ($size)" "$q" "$n" "$(echo "$q / $n" | bc -l)"
done
