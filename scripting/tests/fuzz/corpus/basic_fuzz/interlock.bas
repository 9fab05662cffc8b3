' Interlocks, every 100 ms: no spindle with the guard (input 1) open; the lube pump
' (output 2) runs with the spindle (output 1); user LED 1010 shows the air pressure
' switch (input 2).
If Not IsActive(INPUT1) And IsOutputActive(OUTPUT1) Then
  DoSpinStop()
  Message "Guard open: spindle stopped"
End If
If IsOutputActive(OUTPUT1) Then
  ActivateSignal OUTPUT2
Else
  DeActivateSignal OUTPUT2
End If
If IsActive(INPUT2) Then SetUserLED 1010, 1 Else SetUserLED 1010, 0
