' Touch off Z on the probe plate. The plate is 1.5 mm thick; the touch point is
' parameter #2002 after G31.
Const Plate = 1.5
Dim z As Double
If IsActive(DIGITIZE) Then
  Message "The probe already touches: check it"
Else
  Code "G31 Z-20 F100"
  While IsMoving()
  Wend
  z = GetVar(2002)
  Code "G0 Z" & z
  While IsMoving()
  Wend
  SetDRO 2, Plate
  Code "G0 Z" & (Plate + 10)
  Message "Z touched off at " & Format(z, "0.000")
End If
