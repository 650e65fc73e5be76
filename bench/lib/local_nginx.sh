# A throw-away nginx for the download benchmarks. Source it, then
#   start_local_nginx <work-dir> <serve-dir> <worker-processes>
# starts nginx with a generated config (pid file, logs and temp paths under <work-dir>/nginx),
# bound to 127.0.0.1 on a free port, in the foreground of a background job so it is stopped by
# its id; it serves <serve-dir> and sets `nginx_pid` and `nginx_port` once the port accepts
# connections. The caller stops it (kill "$nginx_pid"). Exits 1 when nginx does not start.
start_local_nginx() {
  local work=$1 serve=$2 workers=$3
  local nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $serve;
  }
}
CONF
  "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
      "$nginx_port" 2>/dev/null && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "nginx did not start:"
  cat "$work/nginx/error.log"
  exit 1
}
