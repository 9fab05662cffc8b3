x = &HFF + &O17 + 1.5E3 + 2# + 3! + 4& + 5% : s$ = "a""b" _
  & "c" : Print x; s$
10 If x > 1 Then 20 Else Print "no"
20 GoTo 30
30 Stop
