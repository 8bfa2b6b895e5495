# Sourced by the bench scripts: nginx on 127.0.0.1 serving "$work/www".
# Usage: start_nginx WORK "SERVER BLOCKS"; sets nginx_pid. Stop it with
# `kill "$nginx_pid"` (the scripts do so on exit).
# Usage: bench_workspace TEMPLATE; makes "$work" from the mktemp TEMPLATE and,
# on exit, stops nginx and removes the folder.
bench_workspace() {
    work=$(mktemp -d "$1")
    nginx_pid=
    trap bench_cleanup EXIT
}
bench_cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_nginx() { # work-folder server-blocks
    local work=$1
    mkdir -p "$work/nginx"
    # Single foreground process: runs as whoever starts it (root included) and
    # reads the temporary folder without a worker user.
    cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    $2
}
CONF
    nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
    nginx_pid=$!
}
