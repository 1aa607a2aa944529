# The command's lines: stratolume's reply (none for a town that the file
# lacks, nor when stratolume failed before it answered), then its exit
# status. Only a reply-less 0 is a missing town; 97 is a forecast from the
# cache that is not current, because the server could not be read.
[inputs] as $lines
| ($lines[-1] // "") as $status
| ([try ($lines[:-1] | join("\n") | fromjson)] | map(objects) | first) as $r
# A warning that concerns the town goes first: "⚠ Thunderstorm: ".
| ([$r.warnings[]? | objects | select(.here == true)] | first) as $warning
# With STRATOLUME_NOW=1, the temperature now comes next, when the reading
# is under 90 minutes old: "17.2° now at Sydney - Observatory Hill 11:50".
| ([$r.now | select(. != null and .temperature != null and .age != null and .age < 5400)
  | "\(.temperature)° now at \(.station) \((.time // "")[11:16]) · "] | first) as $now
| if $r.errMess == "OK" then
    (if $warning then "⚠ \($warning.event): " else "" end)
    + "\($now // "")\($r.day0) \($r.temp0)° \($r.forecast0)" + if $status == "97" then " (not current)" else "" end
  elif $r then "weather: \($r.errMess)"
  elif $status == "0" then "weather: No forecast for this town."
  else "weather: stratolume failed (status \($status))" end
# One line of at most 500 characters (label-maxlen cuts it on the bar), with
# no control or format character (bidi overrides, zero widths, line
# separators), each replaced by a blank, and at most 3 combining marks on a
# character. And no formatting tag: polybar reads %{...} in the output as a
# tag, and %{A1:...} runs a command on a click. "% {" starts none, and every
# font draws it; a % before anything else stays as it is.
| .[:500] | gsub("[\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}]"; " ") | gsub("(?<m>\\p{M}{3})\\p{M}+"; .m) | gsub("%\\{"; "% {")
