let cfg = #{db: #{host: "localhost", port: 5432}, tags: ["a", "b"]};
cfg.db.port += 1;
cfg.tags.push("c");
cfg.db.user = "admin";
cfg["cache"] = #{size: 64};
print(cfg);
print(cfg.db.port);
print(cfg.tags[-1]);
print(cfg.missing);
print(cfg.cache.size * 2);
try { print(cfg.missing.deeper); } catch (e) { print(e); }
print(cfg?.missing?.deeper);
