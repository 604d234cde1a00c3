let account = #{
    owner: "Ann",
    balance: 100,
    deposit: |amt| { if amt <= 0 { throw "bad amount"; } this.balance += amt; this.balance },
    withdraw: |amt| { if amt > this.balance { throw `insufficient: ${this.balance}`; } this.balance -= amt; this.balance },
};
print(account.deposit(50));
print(account.withdraw(30));
try { account.withdraw(500); } catch (e) { print(e); }
try { account.deposit(-1); } catch (e) { print(e); }
print(account.balance);
