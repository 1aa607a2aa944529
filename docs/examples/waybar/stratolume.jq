# The command's lines: stratolume's JSON reply (none when stratolume failed
# before it answered), then its exit status. 97 is a forecast from the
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
  def cut($n): if length > $n then .[:$n - 1] + "…" else . end;
  # An error in words: curl's codes as what they mean.
  def words: if test("^Curl error, status = [0-9]+$") then
      {"6": "server not found", "7": "server unreachable", "28": "timed out", "67": "login refused",
       "78": "forecast file missing"}[ltrimstr("Curl error, status = ")] // "download failed"
    else . end;
  def span($d): $r["temp\($d)"] | if . == "" then "" else " \(.)°" end;
  # The reading now: its temperature on the bar when stratolume says that
  # it is recent (now.recent), the station and its time in the tooltip.
  def now: $r.now | objects | select(.recent == true and .temperature != null);
  # The warnings that concern the town: ⚠ first on the bar, their
  # headlines first in the tooltip, and the class warning.
  [$r.warnings[]? | objects | select(.here == true)] as $here
  # Warnings that could not all be read: no sign that there are none. Its
  # own mark, "(warnings?)", never ⚠ (a warning) nor ✕ (an error), the
  # class incomplete, and stratolume's words on it in the tooltip.
  | ($r.warningsIncomplete == true) as $doubt
  | if $r.errMess == "OK" then
    # The marks are never cut: the temperatures are, where a broken file
    # makes them long, so that the text stays within max-length.
    {text: ((if $here != [] then "⚠ " else "" end)
            + ("\($emoji[$r.icon0] // ($r.icon0 | rtrimstr(".png")))\([now | " \(.temperature)° now"] | first // span(0))"
               | cut(20))
            + (if $doubt then " (warnings?)" else "" end)
            + (if $status == "97" then " (not current)" else "" end)) | clean,
     tooltip: [($here[:5][] | "⚠ \(.headline)" | clean),
               if $status == "97" then "Not current: the server could not be read." else empty end,
               if $doubt then "Warnings incomplete: \($r.warningsError // "not all could be read.")" | clean else empty end,
               (now | "Now \(.temperature)°: \(.station) at \((.time // "")[11:16])" | clean),
               (range(4) as $d | "\($r["day\($d)"])\(span($d))  \($r["forecast\($d)"])" | clean)] | join("\n"),
     class: ([if $here != [] then "warning" else empty end, if $doubt then "incomplete" else empty end,
              if $status == "97" then "stale" else empty end]
             | if . == [] then ["ok"] else . end)}
  # A town that the product lacks is no failure: its own text and class,
  # and the towns like it in the tooltip.
  elif ($r.suggestions | type) == "array" then
    {text: "no town",
     tooltip: ("No forecast for this town." + if $r.suggestions != [] then
                 " Did you mean \([$r.suggestions[:3][] | strings | "“\(.)”"] | join(", "))?" else "" end) | clean,
     class: ["missing"]}
  else
    (if $r then $r.errMess | words else "stratolume failed (status \($status))" end) as $error
    | {text: "✕ \($error)" | cut(40) | clean, tooltip: "weather: \($error)" | clean, class: ["error"]}
  end
