On Error GoTo Handler
x = 1 / 0
On Error Resume Next
y = "a" * 2
Err.Raise 1001, "src", "text"
Print Err.Number; Err.Description
End
Handler:
Print Err.Number
Resume Next
