// Counts page views in localStorage, so a reload (or a kept page) is visible on screen.
(function () {
  var key = "demoViews";
  var n = parseInt(localStorage.getItem(key) || "0", 10) + 1;
  localStorage.setItem(key, String(n));
  document.getElementById("counter").textContent = "Aufruf " + n;
})();
