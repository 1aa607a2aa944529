#!/usr/bin/python3
"""Writes made-up observations files of the seven states (IDN60920.xml and
its kin) into FOLDER: one station in each capital, with a reading of the
last ten minutes, so that the demo's server shows the reading now as the
Bureau's would. Made up, as the sample forecasts are."""
import datetime
import pathlib
import sys
import zoneinfo

# state, file, station, its wmo-id and bom-id, time zone and its standard offset (when the zone is not
# installed), district, readings
STATIONS = [
    ("NSW", "IDN60920.xml", "Sydney - Observatory Hill", "94768", "066214", "Australia/Sydney", 10, "NSW_PW005", "22.4", "21.0", "64", "SSE", "15"),
    ("VIC", "IDV60920.xml", "Melbourne (Olympic Park)", "95936", "086338", "Australia/Melbourne", 10, "VIC_PW007", "18.9", "16.2", "58", "SW", "22"),
    ("QLD", "IDQ60920.xml", "Brisbane", "94576", "040913", "Australia/Brisbane", 10, "QLD_PW015", "27.1", "28.3", "70", "E", "11"),
    ("SA", "IDS60920.xml", "Adelaide (West Terrace / ngayirdapira)", "94648", "023000", "Australia/Adelaide", 9.5, "SA_PW001", "24.6", "22.9", "41", "S", "19"),
    ("WA", "IDW60920.xml", "Perth", "94608", "009225", "Australia/Perth", 8, "WA_PW005", "26.0", "24.8", "45", "WSW", "24"),
    ("TAS", "IDT60920.xml", "Hobart (Ellerslie Road)", "94970", "094029", "Australia/Hobart", 10, "TAS_PW001", "15.3", "12.7", "62", "NW", "26"),
    ("NT", "IDD60920.xml", "Darwin Airport", "94120", "014015", "Australia/Darwin", 9.5, "NT_PW001", "31.2", "36.0", "74", "NW", "13"),
]


def main(folder):
    now = datetime.datetime.now(datetime.timezone.utc).replace(second=0, microsecond=0)
    now -= datetime.timedelta(minutes=now.minute % 10)
    for state, name, description, wmo, bom, tz, offset, district, temperature, feels, humidity, wind, speed in STATIONS:
        try:
            zone = zoneinfo.ZoneInfo(tz)  # the station's local time, daylight saving included
        except (zoneinfo.ZoneInfoNotFoundError, ValueError):
            zone = datetime.timezone(datetime.timedelta(hours=offset))
        local = now.astimezone(zone).isoformat()
        document = f"""<?xml version="1.0" encoding="UTF-8"?>
<product version="1.7" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <amoc><source><sender>Stratolume samples</sender></source><identifier>{name[:-4]}</identifier></amoc>
  <observations>
    <station wmo-id="{wmo}" bom-id="{bom}" tz="{tz}" stn-name="{description.upper()}" type="AWS" forecast-district-id="{district}" description="{description}">
      <period index="0" time-utc="{now.isoformat()}" time-local="{local}" wind-src="OMD">
        <level index="0" type="surface">
          <element units="Celsius" type="apparent_temp">{feels}</element>
          <element units="Celsius" type="air_temperature">{temperature}</element>
          <element units="%" type="rel-humidity">{humidity}</element>
          <element type="wind_dir">{wind}</element>
          <element units="km/h" type="wind_spd_kmh">{speed}</element>
          <element units="mm" type="rainfall">0.0</element>
          <element units="hPa" type="msl_pres">1014.2</element>
        </level>
      </period>
    </station>
  </observations>
</product>
"""
        (pathlib.Path(folder) / name).write_text(document, encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1])
