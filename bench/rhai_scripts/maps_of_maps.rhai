// Maps of maps updated in place: tracks by name, each with counters by kind.
let tracks = #{};
for i in 0..60000 {
    let name = "t" + (i % 300);
    if !(name in tracks) { tracks[name] = #{ clips: 0, notes: 0, gain: #{ sum: 0.0, n: 0 } }; }
    let t = tracks[name];
    t.clips += 1;
    t.notes += i % 5;
    t.gain.sum += (i % 13) * 0.5;
    t.gain.n += 1;
    tracks[name] = t;
}
let total = 0;
for k in tracks.keys() { total += tracks[k].notes + tracks[k].gain.n; }
print(total);
