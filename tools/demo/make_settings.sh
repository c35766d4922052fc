#!/usr/bin/env bash
# Writes the demonstration settings.xml to standard output: Modbus mode, six groups of 21 cells
# (the first 126 places of the tile grid) at device addresses 1..6, demonstration thresholds,
# absolute limits that fit the cells, the simulator's gateway as the channel (tools/run.sh gives
# the port of the run with --gateway), and polling from start-up.
set -euo pipefail
cat <<'HEAD'
<!DOCTYPE settings>
<settings>
 <warning_alarm>true</warning_alarm>
 <emergency_alarm>true</emergency_alarm>
 <temp_warning_threshold>2</temp_warning_threshold>
 <temp_emergency_threshold>4</temp_emergency_threshold>
 <volt_low_warning_threshold>0.05</volt_low_warning_threshold>
 <volt_low_emergency_threshold>0.1</volt_low_emergency_threshold>
 <volt_high_warning_threshold>0.05</volt_high_warning_threshold>
 <volt_high_emergency_threshold>0.1</volt_high_emergency_threshold>
 <journal_size>1</journal_size>
 <com_port></com_port>
 <mode>true</mode>
HEAD
for ((i = 0; i < 128; i++)); do
    group=$((i < 126 ? i / 21 + 1 : 0))
    echo " <group_id msd=\"$((i / 8))\" mkp=\"$((i % 8))\">$group</group_id>"
done
for g in 1 2 3 4 5 6; do echo " <ModbusAddr$g>$g</ModbusAddr$g>"; done
for g in 1 2 3 4 5 6; do echo " <Dat$g>0</Dat$g>"; done
cat <<'TAIL'
 <BaudRate>19200</BaudRate>
 <Parity>Нечетно (Odd)</Parity>
 <StopBit>1</StopBit>
 <Channel>tcp</Channel>
 <GatewayHost>127.0.0.1</GatewayHost>
 <GatewayPort>1002</GatewayPort>
 <VoltAbsWarnLow>2</VoltAbsWarnLow>
 <VoltAbsWarnHigh>2.4</VoltAbsWarnHigh>
 <VoltAbsCrashLow>1.9</VoltAbsCrashLow>
 <VoltAbsCrashHigh>2.5</VoltAbsCrashHigh>
 <TempAbsWarnHigh>32</TempAbsWarnHigh>
 <TempAbsCrashHigh>36</TempAbsCrashHigh>
 <AutoStart>true</AutoStart>
</settings>
TAIL
