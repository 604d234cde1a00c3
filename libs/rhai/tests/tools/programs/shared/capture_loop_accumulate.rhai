let log = [];
let record = |msg| log.push(`[${log.len()}] ${msg}`);
record.call("start");
for i in 0..3 { record.call(`step ${i}`); }
record.call("end");
for l in log { print(l); }
