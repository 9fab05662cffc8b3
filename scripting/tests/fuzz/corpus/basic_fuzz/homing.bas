' Home Z first, then X and Y together. A move still running after 30 seconds is
' stuck: reset and give up.
Sub WaitForMotion(what As String)
  SetTimer 2
  While IsMoving()
    If GetTimer(2) > 30 Then
      Message what & " homing timed out"
      DoOEMButton 1021
      End
    End If
  Wend
End Sub

RefCombination 4
WaitForMotion "Z"
RefCombination 3
WaitForMotion "X and Y"
Message "Machine homed"
