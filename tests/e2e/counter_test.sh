# The example counter under sway: two clicks of the virtual pointer on its button, and its label,
# read from the accessible tree, says 2.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
app=$TOVIK_BUILD_DIR/examples/counter
client=$(dirname "$0")/a11y_client.py
app_id=org.example.tovik-counter
work=$(mktemp -d /tmp/tovik-counter-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A loaded machine can take a while to list the application on the desktop.
client() { A11Y_CLIENT_WAIT=10 /usr/bin/python3 "$client" "$@" 2>>"$work/client.err"; }

rig_up --compositor sway
start_app
client tree "$app_id" | grep -qxF "label|Presses: 0" || fail "no count of 0: $(client tree "$app_id") $(cat "$work/client.err")"
# The window's content may sit below a title bar the compositor draws; the button is 300 pixels
# tall, so its middle is on it all the same.
read -r x y w h < <(client extents "$app_id" "push button" "Press me") || fail "no button: $(cat "$work/client.err")"
lone_click $(( x + w / 2 )) $(( y + h / 2 ))
lone_click $(( x + w / 2 )) $(( y + h / 2 ))
within 3 eval 'client tree "$app_id" | grep -qxF "label|Presses: 2"' || fail "after two clicks: $(client tree "$app_id")"
stop_app
echo "counter: ok"
