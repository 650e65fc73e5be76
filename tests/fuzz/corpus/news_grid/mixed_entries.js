/* generated */
var data = [1, null, {"headline": "Nur Titel", "spotDuration": 0}, {"headline": "Bild", "image": "../outside.jpg", "spotDuration": 2.9}];
