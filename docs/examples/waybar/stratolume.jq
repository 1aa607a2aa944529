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
# Text, never markup: at most 500 characters of a value; no control or
# format character (bidi overrides, zero widths, line separators), each
# replaced by a blank; at most 3 combining marks on a character; and
# Pango's special characters escaped.
| def clean: .[:500] | gsub("[\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}]"; " ") | gsub("(?<m>\\p{M}{3})\\p{M}+"; .m) | @html;
  def span($d): $r["temp\($d)"] | if . == "" then "" else " \(.)°" end;
  # The reading now, with STRATOLUME_NOW=1: its temperature on the bar when
  # it is under 90 minutes old, the station and its time in the tooltip.
  def now: $r.now | select(. != null and .temperature != null and .age != null and .age < 5400);
  # The warnings that concern the town: their headlines first in the tooltip, and the class warning.
  [$r.warnings[]? | objects | select(.here == true)] as $here
  | if $r.errMess == "OK" then
    {text: "\($emoji[$r.icon0] // ($r.icon0 | rtrimstr(".png")))\([now | " \(.temperature)° now"] | first // span(0))" | clean,
     tooltip: [($here[:5][] | "⚠ \(.headline)" | clean),
               if $status == "97" then "Not current: the server could not be read." else empty end,
               (now | "Now \(.temperature)°: \(.station) at \((.time // "")[11:16])" | clean),
               (range(4) as $d | "\($r["day\($d)"])\(span($d))  \($r["forecast\($d)"])" | clean)] | join("\n"),
     class: (if $here != [] then "warning" elif $status == "97" then "stale" else "ok" end)}
  # A town that the file lacks is no failure: it has its own text and class.
  elif $r == null and $status == "0" then
    {text: "no town", tooltip: "No forecast for this town.", class: "missing"}
  else
    {text: "⚠",
     tooltip: (if $r then "\($r.errMess)" else "stratolume failed (status \($status))" end) | clean,
     class: "error"}
  end
