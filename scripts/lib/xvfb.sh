# Sourced by scripts that show the program on a virtual display. start_scratch makes $work (a scratch
# folder) and the array pids (processes to stop), both cleaned up when the script exits; start_xvfb adds
# Xvfb to pids and exports DISPLAY.

start_scratch() {
  work=$(mktemp -d)
  pids=()
  trap cleanup_scratch EXIT
}

cleanup_scratch() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

start_xvfb() {
  # Xvfb picks a free display number and writes it to fd 3.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  # NOTE: WebKit's DMA-BUF renderer paints nothing on a virtual display without a GPU.
  export WEBKIT_DISABLE_DMABUF_RENDERER=1
}
