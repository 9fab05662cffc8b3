f = FreeFile
Open "data.txt" For Output As #f
Print #f, "line one"; 1.5, True
Close #f
Open "data.txt" For Append As #1
Print #1, "three"
Close
Open "data.txt" For Input As #2
Do While Not EOF(2)
  Line Input #2, s
  n = n + 1
Loop
Close #2
Print n
