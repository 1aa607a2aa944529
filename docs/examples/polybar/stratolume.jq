# The command's lines: stratolume's JSON reply (none when stratolume failed
# before it answered), then its exit status. 97 is a forecast from the
# cache that is not current, because the server could not be read.
[inputs] as $lines
| ($lines[-1] // "") as $status
| ([try ($lines[:-1] | join("\n") | fromjson)] | map(objects) | first) as $r
# Each value as text: at most 500 characters, no control or format
# character (bidi overrides, zero widths, line separators), each replaced
# by a blank, and at most 3 combining marks on a character. And no
# formatting tag: polybar reads %{...} in the output as a tag, and
# %{A1:...} runs a command on a click. "% {" starts none, and every font
# draws it; a % before anything else stays as it is.
| def clean: .[:500] | gsub("[\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}]"; " ") | gsub("(?<m>\\p{M}{3})\\p{M}+"; .m) | gsub("%\\{"; "% {");
  def cut($n): if length > $n then .[:([$n - 1, 0] | max)] + "…" else . end;
  # An error in words: curl's codes as what they mean.
  def words: if test("^Curl error, status = [0-9]+$") then
      {"6": "server not found", "7": "server unreachable", "28": "timed out", "67": "login refused",
       "78": "forecast file missing"}[ltrimstr("Curl error, status = ")] // "download failed"
    else . end;
  # A warning that concerns the town goes first: "⚠ Thunderstorm: ".
  ([$r.warnings[]? | objects | select(.here == true)] | first) as $warning
  # The temperature now comes next, when stratolume says that the reading
  # is recent (now.recent): "17.2° now · ".
  | ([$r.now | objects | select(.recent == true and .temperature != null) | "\(.temperature | tostring | cut(8))° now · "]
     | first // "") as $now
  # Warnings that could not all be read: a tail of its own, never ⚠ (a
  # warning) nor the words of an error, and never cut.
  | (if $r.warningsIncomplete == true then " (warnings?)" else "" end) as $doubt
  | if $r.errMess == "OK" then
      # The line is at most 80 characters, label-maxlen: the marks, the
      # reading now and the day are whole (each bounded), and the forecast
      # text takes what is left, so that polybar never cuts the line.
      (if $warning then "⚠ \($warning.event | clean | cut(24)): " else "" end) as $head
      | (if $status == "97" then " (not current)" else "" end) as $tail
      | ($doubt + $tail) as $tail
      | ("\($r.day0) \($r.temp0)°" | clean | cut(16)) as $day
      | "\($head)\($now)\($day) " as $before
      | $before + ($r.forecast0 | clean | cut(80 - ($before | length) - ($tail | length))) + $tail
    # A town that the product lacks, and the towns like it.
    elif ($r.suggestions | type) == "array" then
      "weather: no forecast for this town"
      + if $r.suggestions != [] then " (did you mean \([$r.suggestions[:3][] | strings] | join(", "))?)" else "" end
      | clean | cut(80)
    elif $r then "weather: \($r.errMess | words)" | clean | cut(80)
    else "weather: stratolume failed (status \($status))" | clean | cut(80) end
