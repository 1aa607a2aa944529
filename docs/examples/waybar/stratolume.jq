# The command's lines: stratolume's reply (none for a town that the file
# lacks, nor when stratolume failed before it answered), then its exit
# status. Only a reply-less 0 is a missing town; 97 is a forecast from the
# cache that is not current, because the server could not be read.
[inputs] as $lines
| ($lines[-1] // "") as $status
| ([try ($lines[:-1] | join("\n") | fromjson)] | map(objects) | first) as $r
| {"sunny.png": "☀️", "sunhaze.png": "🌤️", "suncloud.png": "⛅", "suncloudrain.png": "🌦️",
   "suncloudstorm.png": "⛈️", "cloudy.png": "☁️", "cloudrain.png": "🌧️", "cloudstorm.png": "🌩️",
   "snow.png": "🌨️"} as $emoji
# Text, never markup: no control byte, and Pango's special characters escaped.
| def clean: gsub("[[:cntrl:]]"; " ") | @html;
  def span($d): $r["temp\($d)"] | if . == "" then "" else " \(.)°" end;
  if $r.errMess == "OK" then
    {text: "\($emoji[$r.icon0] // ($r.icon0 | rtrimstr(".png")))\(span(0))" | clean,
     tooltip: [if $status == "97" then "Not current: the server could not be read." else empty end,
               (range(4) as $d | "\($r["day\($d)"])\(span($d))  \($r["forecast\($d)"])" | clean)] | join("\n"),
     class: (if $status == "97" then "stale" else "ok" end)}
  else
    {text: "⚠",
     tooltip: (if $r then "\($r.errMess)" elif $status == "0" then "No forecast for this town."
               else "stratolume failed (status \($status))" end) | clean,
     class: "error"}
  end
