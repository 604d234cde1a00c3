let queue = [];
let served = [];
let clock = 0;
let arrivals = [0, 1, 1, 3, 7, 8];
let ai = 0;
while clock < 12 {
    while ai < arrivals.len() && arrivals[ai] == clock { queue.push(`c${ai}`); ai += 1; }
    if clock % 2 == 0 && !queue.is_empty() { served.push(`${queue.shift()}@${clock}`); }
    clock += 1;
}
print(served);
print(queue);
